// Log lines: levels, tags, formatting, filtering by the configured level, files and sinks.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "host/HbDebug.h"
#include "host/LogWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SecretLogSink.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::LogCapture;
using testsupport::ReadFile;
using testsupport::ScopedSettings;
using testsupport::TempDir;

TEST(Logging, SinkReceivesEveryLevelWithTagAndFormattedText) {
    LogCapture capture;
    HbDebug logger;
    logger.Error("bool Tag::Error()", "failed [%s] %d", "x", 7);
    logger.Debug("bool Tag::Debug()", "debug %s", "line");
    logger.DebugLvl("bool Tag::Level2()", 2, "level %d", 2);
    logger.DebugLvl("bool Tag::Level0()", 0, "level %d", 0);

    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, host::kLogError);
    EXPECT_EQ(lines[0].tag, "bool Tag::Error()");
    EXPECT_EQ(lines[0].message, "failed [x] 7");
    EXPECT_EQ(lines[1].level, host::kLogDebug);
    EXPECT_EQ(lines[2].level, host::kLogDebug2);
    EXPECT_EQ(lines[2].message, "level 2");
    EXPECT_EQ(lines[3].level, host::kLogLevel0);
}

TEST(Logging, LongMessagesAreNotCut) {
    LogCapture capture;
    std::string big(10000, 'a');
    HbDebug().Debug("t", "<%s>", big.c_str());
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].message, "<" + big + ">");
}

TEST(Logging, FileShowsLinesUpToTheConfiguredLevel) {
    TempDir dir;
    std::string logFile = dir.File("agent.log");
    {
        ScopedSettings settings("[GoogleCloud]\nsLogFile=" + logFile + "\nnLogLevel=1\n");
        HbDebug logger;
        logger.Error("tagE", "an error");
        logger.DebugLvl("tag0", 0, "a level-0 line");
        logger.Debug("tag1", "a debug line");
        logger.DebugLvl("tag2", 2, "a level-2 line");
    }
    std::string text = ReadFile(logFile);
    EXPECT_NE(text.find("ERROR tagE: an error\n"), std::string::npos) << text;
    EXPECT_NE(text.find("tag0: a level-0 line"), std::string::npos);
    EXPECT_NE(text.find("DEBUG tag1: a debug line"), std::string::npos);
    EXPECT_EQ(text.find("a level-2 line"), std::string::npos);
}

TEST(Logging, DefaultLevelShowsErrorsAndLevelZeroOnly) {
    TempDir dir;
    std::string logFile = dir.File("agent.log");
    {
        ScopedSettings settings("[GoogleCloud]\nsLogFile=" + logFile + "\n");
        EXPECT_EQ(host::ConfiguredLogLevel(), 0);
        HbDebug().Debug("t", "hidden");
        HbDebug().Error("t", "shown");
    }
    std::string text = ReadFile(logFile);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("shown"), std::string::npos);
}

TEST(Logging, UnwritableLogFileFallsBackToStderrWithAnError) {
    LogCapture capture;
    TempDir dir;
    ScopedSettings settings("[GoogleCloud]\nsLogFile=" + dir.File("missing/dir/agent.log") + "\n");
    EXPECT_TRUE(capture.Mentions("Cannot open log file")) << capture.Dump();
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// A tool that keeps the process log off its stderr still has every line in the sinks and in a named log
// file, which is made for its owner only; a file that cannot be opened still falls back to stderr.
TEST(Logging, ProcessLogKeptOffStderrStillReachesSinksAndTheLogFile) {
    TempDir dir;
    const std::string logFile = dir.File("new.log");
    const std::string shared = dir.Write("shared.log", "");
    ASSERT_EQ(chmod(shared.c_str(), 0644), 0);
    host::SetProcessLogOnStderr(false);
    {
        ScopedSettings none("");
        EXPECT_FALSE(host::ProcessLogOnStderr());
        LogCapture capture;
        testing::internal::CaptureStderr();
        HbDebug().Error("t", "kept off stderr");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(capture.Has(host::kLogError, "kept off stderr"));

        none.Rewrite("[GoogleCloud]\nsLogFile=" + logFile + "\n");
        host::ReloadLogSettings();
        HbDebug().Error("t", "in the file");
        none.Rewrite("[GoogleCloud]\nsLogFile=" + shared + "\n");
        host::ReloadLogSettings();
        HbDebug().Error("t", "in the shared file");
        none.Rewrite("[GoogleCloud]\nsLogFile=" + dir.File("missing/dir/agent.log") + "\n");
        host::ReloadLogSettings();
        EXPECT_TRUE(host::ProcessLogOnStderr()) << "nowhere else to go";
    }
    host::SetProcessLogOnStderr(true);
    EXPECT_NE(ReadFile(logFile).find("in the file"), std::string::npos);
    EXPECT_EQ(ModeOf(logFile), 0600u);
    EXPECT_NE(ReadFile(shared).find("in the shared file"), std::string::npos);
    EXPECT_EQ(ModeOf(shared), 0644u) << "an existing log keeps its mode";
}

TEST(Logging, OwnLogFileGetsTheLinesInsteadOfTheProcessLog) {
    TempDir dir;
    std::string processLog = dir.File("process.log");
    std::string ownLog = dir.File("own.log");
    {
        ScopedSettings settings("[GoogleCloud]\nsLogFile=" + processLog + "\n");
        LogCapture capture;
        HbLogFile file(ownLog);
        ASSERT_TRUE(file.IsOpen());
        HbDebug(&file).Error("t", "to my own file");
        EXPECT_TRUE(capture.Has(host::kLogError, "to my own file"));
    }
    EXPECT_NE(ReadFile(ownLog).find("to my own file"), std::string::npos);
    EXPECT_EQ(ReadFile(processLog).find("to my own file"), std::string::npos);
}

TEST(Logging, GlobalWriterReportsLevelAndWritesFailureLinesAsErrors) {
    ScopedSettings settings("[GoogleCloud]\nnLogLevel=3\n");
    LogCapture capture;
    ASSERT_TRUE(g_ptrLogWriter);
    EXPECT_EQ(g_ptrLogWriter->GetLogLevel(), 3);
    g_ptrLogWriter->WriteLog(3, "tag", __LINE__, 0, 0, "Calling for project id [%s]", "p1");
    g_ptrLogWriter->WriteLog(-1, "tag", __LINE__, 0, 0, "%s", "all failed");
    EXPECT_TRUE(capture.Has(3, "Calling for project id [p1]"));
    EXPECT_TRUE(capture.Has(host::kLogError, "all failed"));
}

TEST(Logging, RemovedSinkHearsNothingMore) {
    auto capture = std::make_unique<LogCapture>();
    HbDebug().Debug("t", "one");
    auto lines = capture->Lines();
    capture.reset();
    LogCapture other;
    HbDebug().Debug("t", "two");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(other.Lines().size(), 1u);
}

}  // namespace

// The watch every emulator-backed test runs under sees a credential in any line, at any level.
TEST(SecretLogSinkTest, CatchesEveryCredentialShapeAtEveryLevel) {
    testsupport::SecretLogSink sink({"notasecret"});
    sink.Watch("c2VjcmV0LWRpc2sta2V5LTMy");
    const char* const leaks[] = {
        "Authorization: Bearer ya29.c.abc",
        "assertion=eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.e30.sig",
        "-----BEGIN PRIVATE KEY-----",
        "password notasecret",
        "rawKey c2VjcmV0LWRpc2sta2V5LTMy",
    };
    int level = host::kLogError;
    for (const char* line : leaks) host::LogText(level++, "test", line);
    host::LogText(host::kLogDebug2, "test", R"({"access_token":"[REDACTED]","rawKey":"[REDACTED]"})");
    const std::vector<std::string> found = sink.Leaks();
    ASSERT_EQ(found.size(), std::size(leaks));
    for (size_t i = 0; i < found.size(); ++i) EXPECT_NE(found[i].find(leaks[i]), std::string::npos) << found[i];
}
