// What gcsdk prints and reads besides arguments: tables, failure lines, the verbose log's tags and lines,
// and the credentials a command line picks.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/Arguments.h"
#include "cli/Credentials.h"
#include "cli/LogSink.h"
#include "cli/Output.h"
#include "cli/Table.h"
#include "tests/support/TempDir.h"

namespace {

using gcsdk::Option;
using gcsdk::ParseArguments;
using gcsdk::ParsedArguments;

TEST(TableTest, AlignsColumnsWithoutTrailingBlanks) {
    gcsdk::Table table({"NAME", "ZONE", "LABELS"});
    table.AddRow({"vm-1", "us-central1-a", "env=prod"});
    table.AddRow({"a-much-longer-name", "", ""});
    table.AddRow({"short"});
    EXPECT_EQ(table.Render(),
              "NAME                ZONE           LABELS\n"
              "vm-1                us-central1-a  env=prod\n"
              "a-much-longer-name  -              -\n"
              "short               -              -\n");
    EXPECT_EQ(table.RowCount(), 3u);
}

TEST(TableTest, CountsCodePointsAndDefusesControlCharacters) {
    gcsdk::Table table({"A", "B"});
    table.AddRow({"h\xC3\xA9llo", "x"});  // "héllo": five columns, six bytes
    table.AddRow({"hello", "y"});
    EXPECT_EQ(table.Render(), "A      B\nh\xC3\xA9llo  x\nhello  y\n");

    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"two\nlines\ttab", "two?lines?tab"},
        {"\x1b[31mred", "?[31mred"},
        {"del\x7f", "del?"},
        {"c1\xC2\x9b"
         "2J",
         "c1?2J"},                 // U+009B, a one-character CSI
        {"bad\xFF\xC3", "bad??"},  // invalid and cut-off sequences
        {"\xC0\xAF", "??"},        // overlong '/'
        {"\xED\xA0\x80", "???"},   // a surrogate
        {"\xF0\x9F\x99\x82 ok", "\xF0\x9F\x99\x82 ok"},
    };
    for (const auto& [text, safe] : cases) EXPECT_EQ(gcsdk::TerminalSafe(text), safe) << text;
    // A document keeps its lines and indentation; a sequence split by them is still cut.
    EXPECT_EQ(gcsdk::TerminalSafeText("{\n\t\"a\": \"\x1b]0;x\x07\r\"\n}\n"), "{\n\t\"a\": \"?]0;x??\"\n}\n");
    EXPECT_EQ(gcsdk::TerminalSafeText("\xC3\n\xA9\t\x9b"), "?\n?\t?");
    EXPECT_EQ(gcsdk::DisplayWidth("\xF0\x9F\x99\x82 ok"), 4u);
}

TEST(OutputTest, FailureLines) {
    EXPECT_EQ(gcsdk::FailureText("listing VMs", "Quota exceeded", "403"),
              "listing VMs: Quota exceeded (403)");
    EXPECT_EQ(gcsdk::FailureText("listing VMs", "Quota exceeded", ""), "listing VMs: Quota exceeded");
    EXPECT_EQ(gcsdk::FailureText("listing VMs", "", "404"), "listing VMs: failed (404)");
    EXPECT_EQ(gcsdk::FailureText("listing VMs", "", ""),
              "listing VMs: failed, and the library gave no reason");
}

TEST(LogSinkTest, ShortensTagsToClassAndFunction) {
    const std::pair<const char*, const char*> cases[] = {
        {"bool GoogleCloudSDKWrapper::CGoogleCloudConnection::Connect(const string&, int)",
         "CGoogleCloudConnection::Connect"},
        {"void host::ReloadLogSettings()", "host::ReloadLogSettings"},
        {"int main(int, char**)", "main"},
        {"std::vector<std::pair<int, int> > ns::C::F(int)", "C::F"},
        {"free text", "text"},
        {"", ""},
    };
    for (const auto& [tag, expected] : cases) EXPECT_EQ(gcsdk::ShortTag(tag), expected) << tag;
}

TEST(LogSinkTest, VerboseLogPrintsDebugLinesWhileAlive) {
    testsupport::ScopedSettings defaults("");  // process log on stderr, level 0
    std::ostringstream out;
    {
        auto sink = gcsdk::VerboseLog(out);
        host::LogText(host::kLogDebug, "bool ns::C::F(int)", "first\nsecond");
        host::LogText(host::kLogDebug2, "void G()", "deeper");
        host::LogText(3, "void G()", "too deep");
        host::LogText(host::kLogLevel0, "void G()", "already on stderr");
    }
    host::LogText(host::kLogDebug, "void G()", "after");
    EXPECT_EQ(out.str(), "gcsdk: debug C::F: first\n    second\ngcsdk: debug2 G: deeper\n");

    // With the process log kept off stderr, its lines show here instead.
    out.str("");
    host::SetProcessLogOnStderr(false);
    {
        auto sink = gcsdk::VerboseLog(out);
        host::LogText(host::kLogError, "void G()", "an error");
    }
    host::SetProcessLogOnStderr(true);
    EXPECT_EQ(out.str(), "gcsdk: error G: an error\n");
}

// What ResolveCredentials made of a command line: "ok <p12 file>|<email>|<secret>", or the status and error.
std::string Resolved(const std::vector<std::string>& args, const char* env,
                     const char* envPassword = nullptr) {
    const std::vector<Option> options = {
        {"key-file", "FILE", ""}, {"p12", "FILE", ""}, {"email", "E", ""}, {"password", "P", ""}};
    ParsedArguments parsed;
    EXPECT_TRUE(ParseArguments(args, 0, options, parsed).ok);
    gcsdk::Credentials credentials;
    const auto outcome = gcsdk::ResolveCredentials(parsed, env, credentials, envPassword);
    switch (outcome.status) {
        case gcsdk::CredentialsOutcome::Status::kOk:
            return "ok " + credentials.keyFileName + "|" + credentials.email + "|" + credentials.secret;
        case gcsdk::CredentialsOutcome::Status::kUsage:
            return "usage: " + outcome.error;
        default:
            return "failure: " + outcome.error;
    }
}

TEST(CredentialsTest, PicksTheKeyFromOptionsOrEnvironment) {
    testsupport::TempDir dir;
    const std::string key =
        dir.Write("key.json", R"({"type":"service_account","client_email":"sa@p","private_key":"PEM"})");
    const std::string user = dir.Write("user.json", R"({"type":"authorized_user","client_id":"x"})");
    const std::string partial = dir.Write("partial.json", R"({"client_email":"sa@p"})");
    const std::string pem = dir.Write("key.pem", "-----BEGIN PRIVATE KEY-----\nsecret");
    const std::string missing = dir.File("missing.json");
    const std::string noCredentials =
        "usage: no credentials: give --key-file FILE, or --p12 FILE --email EMAIL --password PASS, or set "
        "GCSDK_KEY_FILE";
    struct Case {
        std::vector<std::string> args;
        const char* env;
        std::string expected;
    };
    const Case cases[] = {
        // A JSON key goes to Connect as e-mail and PEM, without a file name; the option wins.
        {{"--key-file", key}, nullptr, "ok |sa@p|PEM"},
        {{}, key.c_str(), "ok |sa@p|PEM"},
        {{"--key-file", key}, missing.c_str(), "ok |sa@p|PEM"},
        {{"--p12", "k.p12", "--email", "e", "--password", "pw"}, key.c_str(), "ok k.p12|e|pw"},
        {{}, nullptr, noCredentials},
        {{}, "", noCredentials},
        {{"--key-file", key, "--p12", "k.p12"}, nullptr, "usage: give --key-file or --p12, not both"},
        {{"--p12", "k.p12", "--email", "e"},
         nullptr,
         "usage: --p12 needs --email and --password (or GCSDK_P12_PASSWORD)"},
        {{"--key-file", key, "--password", "pw"}, nullptr, "usage: --email and --password go with --p12"},
        {{"--key-file", missing},
         nullptr,
         "failure: reading key file " + missing + ": No such file or directory"},
        {{"--key-file", user},
         nullptr,
         "failure: reading key file " + user +
             ": a credential of type 'authorized_user', not a service-account key"},
        {{"--key-file", partial},
         nullptr,
         "failure: reading key file " + partial + ": no client_email and private_key in it"},
        {{"--key-file", pem}, nullptr, "failure: reading key file " + pem + ": not a JSON object"},
        // A folder, or a missing file the environment named, is said to be one.
        {{"--key-file", dir.path()},
         nullptr,
         "failure: reading key file " + dir.path() + ": it is a directory, not a key file"},
        {{},
         missing.c_str(),
         "failure: reading key file " + missing + " (GCSDK_KEY_FILE): No such file or directory"},
        {{"--p12", missing, "--email", "e", "--password", "pw"},
         nullptr,
         "failure: reading PKCS#12 file " + missing + ": No such file or directory"},
        {{"--p12", dir.path(), "--email", "e", "--password", "pw"},
         nullptr,
         "failure: reading PKCS#12 file " + dir.path() + ": it is a directory, not a PKCS#12 file"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolved(c.args, c.env), c.expected) << ::testing::PrintToString(c.args);
}

// The password from GCSDK_P12_PASSWORD unless given; a relative PKCS#12 file that exists made absolute,
// since the library would look in its certificates folder first.
TEST(CredentialsTest, ThePkcs12PasswordFromTheEnvironmentAndTheFileMadeAbsolute) {
    EXPECT_EQ(Resolved({"--p12", "k.p12", "--email", "e"}, nullptr, "envpw"), "ok k.p12|e|envpw");
    EXPECT_EQ(Resolved({"--p12", "k.p12", "--email", "e", "--password", "pw"}, nullptr, "envpw"),
              "ok k.p12|e|pw");
    EXPECT_EQ(Resolved({"--p12", "k.p12", "--email", "e"}, nullptr, ""),
              "usage: --p12 needs --email and --password (or GCSDK_P12_PASSWORD)");

    testsupport::TempDir dir;
    const std::string file = dir.Write("key.p12", "not really");
    const std::string relative = std::filesystem::relative(file).string();
    ASSERT_FALSE(relative.empty());
    ASSERT_NE(relative.front(), '/');
    const std::string resolved = Resolved({"--p12", relative, "--email", "e", "--password", "pw"}, nullptr);
    ASSERT_EQ(resolved.rfind("ok /", 0), 0u) << resolved;
    const std::string path = resolved.substr(3, resolved.find('|') - 3);
    EXPECT_TRUE(std::filesystem::equivalent(path, file)) << path;
}
}  // namespace
