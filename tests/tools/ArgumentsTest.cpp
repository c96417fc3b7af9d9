// The command-line machinery of gcsdk: argument parsing, the command registry's reading of a command
// line, tables, credentials, the verbose log's tags, progress lines and resource names.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/Credentials.h"
#include "cli/LogSink.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/ResourceNames.h"
#include "cli/Table.h"
#include "tests/support/TempDir.h"

namespace {

using gcsdk::CommandLine;
using gcsdk::Option;
using gcsdk::ParseArguments;
using gcsdk::ParsedArguments;

const std::vector<Option> kOptions = {
    {"json", "", "flag"},
    {"zone", "Z", "value"},
    {"help", "", "help", 'h'},
};

struct ParseCase {
    std::vector<std::string> args;
    std::string error;  // empty: parses
    std::string zone;   // the zone read, when it parses
    std::vector<std::string> positional;
};

TEST(ArgumentsTest, ParsesFlagsValuesAndPositionalArguments) {
    const ParseCase cases[] = {
        {{}, "", "", {}},
        {{"--zone", "z1"}, "", "z1", {}},
        {{"--zone=z1"}, "", "z1", {}},
        {{"--zone=a=b"}, "", "a=b", {}},  // only the first '=' splits
        {{"--zone", "z1", "--zone", "z2"}, "", "z2", {}},
        {{"a", "--json", "b"}, "", "", {"a", "b"}},
        {{"-"}, "", "", {"-"}},
        {{"--", "--zone", "x"}, "", "", {"--zone", "x"}},
        {{"--zone", "-1"}, "", "-1", {}},
        {{"--bogus"}, "unknown option --bogus", "", {}},
        {{"--bogus=1"}, "unknown option --bogus", "", {}},
        {{"-x"}, "unknown option -x", "", {}},
        {{"-hh"}, "unknown option -hh", "", {}},
        {{"--zone"}, "option --zone needs a value (Z)", "", {}},
        {{"--zone", "--json"}, "option --zone needs a value (Z)", "", {}},
        {{"--zone="}, "option --zone needs a value (Z)", "", {}},
        {{"--json=yes"}, "option --json takes no value", "", {}},
    };
    for (const ParseCase& c : cases) {
        ParsedArguments parsed;
        auto outcome = ParseArguments(c.args, 0, kOptions, parsed);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(outcome.ok, c.error.empty()) << shown;
        EXPECT_EQ(outcome.error, c.error) << shown;
        if (!outcome.ok) continue;
        EXPECT_EQ(parsed.Value("zone"), c.zone) << shown;
        EXPECT_EQ(parsed.Positional(), c.positional) << shown;
    }

    ParsedArguments parsed;
    ASSERT_TRUE(ParseArguments({"-h", "--json"}, 0, kOptions, parsed).ok);
    EXPECT_TRUE(parsed.Has("help") && parsed.Has("json") && !parsed.Has("zone"));
    EXPECT_EQ(parsed.Value("zone", "fallback"), "fallback");
}

TEST(ArgumentsTest, KeepsEveryValueOfARepeatedOption) {
    ParsedArguments parsed;
    ASSERT_TRUE(ParseArguments({"--zone", "a", "--json", "--zone=b", "--zone", "a"}, 0, kOptions, parsed).ok);
    EXPECT_EQ(parsed.Values("zone"), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(parsed.Value("zone"), "a");
    EXPECT_EQ(parsed.Values("json"), std::vector<std::string>{""});
    EXPECT_TRUE(parsed.Values("help").empty());
}

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest()
        : registry("tool", {{"json", "", "json"}, {"key-file", "FILE", "key"}, {"help", "", "help", 'h'}}) {
        gcsdk::Command vms;
        vms.name = "vms";
        vms.summary = "List VMs";
        vms.usage = "[--zone Z]";
        vms.options = {{"zone", "Z", "zone"}};
        vms.run = [](const gcsdk::Invocation&) { return 0; };
        registry.Add(vms);
        gcsdk::Command copy;
        copy.name = "copy";
        copy.summary = "Copy";
        copy.maxPositional = 1;
        registry.Add(copy);
        for (const char* name : {"disk attach", "disk delete"}) {
            gcsdk::Command sub;
            sub.name = name;
            sub.summary = std::string("Disk ") + (name + 5);
            sub.options = {{"name", "D", "disk"}};
            registry.Add(sub);
        }
    }
    gcsdk::Registry registry;
};

TEST_F(RegistryTest, ReadsTheCommandLine) {
    using Action = CommandLine::Action;
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string command;  // empty: none
        std::string error;
    };
    const Case cases[] = {
        {{"vms"}, Action::kRun, "vms", ""},
        {{"--json", "vms", "--zone", "z", "--key-file=k"}, Action::kRun, "vms", ""},
        {{"copy", "a"}, Action::kRun, "copy", ""},
        {{"--help"}, Action::kHelp, "", ""},
        {{"-h", "vms"}, Action::kHelp, "", ""},
        {{"help"}, Action::kHelp, "", ""},
        {{"help", "vms"}, Action::kHelp, "vms", ""},
        {{"vms", "--help"}, Action::kHelp, "vms", ""},
        {{"vms", "--bogus", "-h"}, Action::kHelp, "vms", ""},  // help wins over a mistake
        {{"vms", "--", "-h"}, Action::kUsageError, "vms", "unexpected argument '-h'"},
        {{}, Action::kUsageError, "", "no command given"},
        {{"--json"}, Action::kUsageError, "", "no command given"},
        {{"nope"}, Action::kUsageError, "", "unknown command 'nope'"},
        {{"help", "nope"}, Action::kUsageError, "", "unknown command 'nope'"},
        {{"help", "vms", "copy"}, Action::kUsageError, "", "help takes one command name"},
        {{"--zone", "z", "vms"}, Action::kUsageError, "", "unknown option --zone"},  // a command option first
        {{"vms", "--bogus"}, Action::kUsageError, "vms", "unknown option --bogus"},
        {{"vms", "extra"}, Action::kUsageError, "vms", "unexpected argument 'extra'"},
        {{"copy", "a", "b"}, Action::kUsageError, "copy", "unexpected argument 'b'"},
        // Groups: the second word picks the subcommand.
        {{"disk", "attach", "--name", "d"}, Action::kRun, "disk attach", ""},
        {{"--json", "disk", "delete"}, Action::kRun, "disk delete", ""},
        {{"disk", "attach", "--help"}, Action::kHelp, "disk attach", ""},
        {{"help", "disk", "attach"}, Action::kHelp, "disk attach", ""},
        {{"disk"}, Action::kUsageError, "", "'disk' takes a subcommand: attach, delete"},
        {{"disk", "--name", "d"}, Action::kUsageError, "", "'disk' takes a subcommand: attach, delete"},
        {{"disk", "nope"},
         Action::kUsageError,
         "",
         "unknown command 'disk nope'; 'disk' takes a subcommand: attach, delete"},
        {{"help", "disk", "nope"}, Action::kUsageError, "", "unknown command 'disk nope'"},
        {{"disk", "attach", "delete"}, Action::kUsageError, "disk attach", "unexpected argument 'delete'"},
    };
    for (const Case& c : cases) {
        CommandLine line = registry.Parse(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.command ? line.command->name : "", c.command) << shown;
        EXPECT_EQ(line.error, c.error) << shown;
    }
    for (const auto& args : {std::vector<std::string>{"disk"}, {"help", "disk"}, {"disk", "-h"}}) {
        CommandLine group = registry.Parse(args);
        EXPECT_EQ(group.group, "disk") << ::testing::PrintToString(args);
        EXPECT_EQ(group.command, nullptr);
    }
    CommandLine line = registry.Parse({"--json", "vms", "--zone", "z", "--key-file=k"});
    EXPECT_TRUE(line.args.Has("json"));
    EXPECT_EQ(line.args.Value("zone"), "z");
    EXPECT_EQ(line.args.Value("key-file"), "k");
}

TEST_F(RegistryTest, HelpAndUsageNameEveryCommandAndOption) {
    const std::string help = registry.HelpText();
    for (const char* text : {"usage: tool [global options] <command> [options]", "  vms          List VMs",
                             "  copy         Copy", "--key-file FILE", "-h, --help"})
        EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
    const std::string vmsHelp = registry.HelpText(*registry.Find("vms"));
    EXPECT_EQ(vmsHelp.rfind("usage: tool vms [--zone Z]\n", 0), 0u) << vmsHelp;
    EXPECT_NE(vmsHelp.find("--key-file"), std::string::npos) << "global options are named";

    std::ostringstream out, err;
    ParsedArguments none;
    gcsdk::Invocation invocation{registry, *registry.Find("vms"), none, out, err};
    EXPECT_EQ(invocation.UsageError("bad"), gcsdk::kExitUsage);
    EXPECT_EQ(err.str(), "tool: bad\nusage: tool vms [--zone Z]\nRun 'tool help vms' for details.\n");
}

TEST_F(RegistryTest, GroupsHaveTheirOwnHelpAndUsage) {
    EXPECT_EQ(registry.GroupHelpText("disk"),
              "usage: tool disk <subcommand> [options]\n\nSubcommands:\n"
              "  disk attach  Disk attach\n  disk delete  Disk delete\n\n"
              "Run 'tool help disk <subcommand>' for the options of one.\n");
    EXPECT_EQ(registry.UsageText(nullptr, "disk"),
              "usage: tool disk <subcommand> [options]\nRun 'tool help disk' for the subcommands.\n");
    EXPECT_NE(registry.HelpText().find("\n  disk attach  Disk attach\n"), std::string::npos)
        << registry.HelpText();
    EXPECT_TRUE(registry.IsGroup("disk"));
    EXPECT_FALSE(registry.IsGroup("vms"));
    EXPECT_FALSE(registry.IsGroup("dis"));

    // A word is a command or a group, not both.
    gcsdk::Command clash;
    clash.name = "disk";
    EXPECT_THROW(registry.Add(clash), std::logic_error);
    clash.name = "vms list";
    EXPECT_THROW(registry.Add(clash), std::logic_error);
    clash.name = "a b c";
    EXPECT_THROW(registry.Add(clash), std::logic_error);
}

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

TEST(PollLineTest, ReadsTheLibrarysPollingLines) {
    using Kind = gcsdk::PollEvent::Kind;
    const std::string wait =
        "bool GoogleCloudSDKWrapper::CGoogleCloudOperations::WaitForObjectToReachEndState(const string&, "
        "GoogleCloudSDKWrapper::SOperationInfoLib&, const string&, uint32_t, uint32_t)";
    const std::string create =
        "bool GoogleCloudSDKWrapper::CGoogleCloudOperations::CreateInstance(const string&, ...)";
    struct Case {
        std::string tag;
        std::string message;
        Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {wait, "Current  status : [RUNNING], waiting for status : [DONE]", Kind::kStatus, "RUNNING"},
        {wait, "Current status : [PENDING], waiting for status : [DONE]", Kind::kStatus, "PENDING"},
        {wait, "Error : [ZONE_RESOURCE_POOL_EXHAUSTED][The zone 'z' does not have enough resources.].",
         Kind::kError, "ZONE_RESOURCE_POOL_EXHAUSTED"},
        {wait, "Operation failed with HTTP error [503][SERVICE UNAVAILABLE].", Kind::kNone, ""},
        {wait, "Current  status : [], waiting for status : [DONE]", Kind::kNone, ""},
        {wait, "Current  status : [RUNNING", Kind::kNone, ""},
        {create, "Retrying operation", Kind::kRetry, ""},
        {create, "Instance creation failed with IP conflict error. Retrying with automatic IP address",
         Kind::kRetry, ""},
        {create, "Failed to create instance [vm].", Kind::kNone, ""},
        {"void Other::F()", "Current  status : [RUNNING], waiting for status : [DONE]", Kind::kNone, ""},
    };
    for (const Case& c : cases) {
        const gcsdk::PollEvent event = gcsdk::ReadPollLine({host::kLogDebug2, c.tag, c.message});
        EXPECT_EQ(event.kind, c.kind) << c.message;
        if (c.kind == Kind::kStatus || c.kind == Kind::kError) {
            EXPECT_EQ(event.text, c.text) << c.message;
        }
    }
}

class ProgressTest : public ::testing::Test {
protected:
    gcsdk::Progress::Clock Clock() {
        return [this] { return now; };
    }
    static gcsdk::PollEvent Status(const std::string& status) {
        return {gcsdk::PollEvent::Kind::kStatus, status};
    }
    double now = 1000;
    std::ostringstream out;
};

TEST_F(ProgressTest, PlainLinesWhenTheStatusChangesOrTimePasses) {
    gcsdk::Progress progress(out, gcsdk::Progress::Mode::kLines, "snapshot web-1", Clock());
    EXPECT_EQ(out.str(), "") << "nothing before the first poll";
    now += 5.9;
    progress.OnEvent(Status("RUNNING"));
    now += 10;
    progress.OnEvent(Status("RUNNING"));  // the same status again: no new line yet
    now += gcsdk::Progress::kRepeatSecs;
    progress.OnEvent(Status("RUNNING"));
    progress.OnEvent({gcsdk::PollEvent::Kind::kError, "ZONE_RESOURCE_POOL_EXHAUSTED"});
    progress.OnEvent({gcsdk::PollEvent::Kind::kRetry, ""});
    progress.OnEvent({gcsdk::PollEvent::Kind::kRetry, ""});  // no error seen before this one
    progress.Finish(true);
    progress.OnEvent(Status("LATE"));
    progress.Finish(false);  // once only
    EXPECT_EQ(out.str(),
              "  snapshot web-1 ... RUNNING (5 s)\n"
              "  snapshot web-1 ... RUNNING (45 s)\n"
              "  snapshot web-1 ... RETRYING after ZONE_RESOURCE_POOL_EXHAUSTED (45 s)\n"
              "  snapshot web-1 ... RETRYING after an error (45 s)\n"
              "  snapshot web-1 ... DONE (45 s)\n");
    EXPECT_EQ(progress.Retries(), (std::vector<std::string>{"ZONE_RESOURCE_POOL_EXHAUSTED", "an error"}));
}

TEST_F(ProgressTest, RedrawsOneLineOnATerminal) {
    {
        gcsdk::Progress progress(out, gcsdk::Progress::Mode::kTerminal, "disk d\x1b[2J", Clock());
        now += 2;
        progress.OnEvent(Status("RUNNING"));
        progress.OnEvent(Status("RUNNING"));  // redrawn: the time moves on a terminal
        now += 1;
        progress.Finish(false);
    }
    EXPECT_EQ(out.str(),
              "\r  disk d?[2J ... started (0 s)"
              "\r  disk d?[2J ... RUNNING (2 s)"
              "\r  disk d?[2J ... RUNNING (2 s)"
              "\r  disk d?[2J ... FAILED (3 s) \n");  // a blank over the longer line before
    out.str("");
    { gcsdk::Progress abandoned(out, gcsdk::Progress::Mode::kTerminal, "x", Clock()); }
    EXPECT_EQ(out.str(), "\r  x ... started (0 s)\n") << "a line left open is ended";
}

TEST_F(ProgressTest, FollowsTheLogWhileItLivesAndQuietPrintsNothing) {
    testsupport::ScopedSettings defaults("");
    const char* tag = "bool ns::CGoogleCloudOperations::WaitForObjectToReachEndState(const string&)";
    {
        gcsdk::Progress progress(out, gcsdk::Progress::Mode::kLines, "op", Clock());
        host::LogText(host::kLogDebug2, tag, "Current  status : [RUNNING], waiting for status : [DONE]");
        host::LogText(host::kLogDebug2, "void Other::F()",
                      "Current  status : [OTHER], waiting for status : [DONE]");
        progress.Finish(true);
        host::LogText(host::kLogDebug2, tag, "Current  status : [AFTER], waiting for status : [DONE]");
    }
    host::LogText(host::kLogDebug2, tag, "Current  status : [GONE], waiting for status : [DONE]");
    EXPECT_EQ(out.str(), "  op ... RUNNING (0 s)\n  op ... DONE (0 s)\n");

    out.str("");
    gcsdk::Progress quiet(out, gcsdk::Progress::Mode::kQuiet, "op", Clock());
    host::LogText(host::kLogError, tag,
                  "Error : [IP_IN_USE_BY_ANOTHER_RESOURCE][IP address '10.0.0.2' is in use.]");
    host::LogText(host::kLogDebug, "bool ns::CGoogleCloudOperations::CreateInstance(int)",
                  "Instance creation failed with IP conflict error. Retrying with automatic IP address");
    quiet.Finish(true);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(quiet.Retries(), std::vector<std::string>{"IP_IN_USE_BY_ANOTHER_RESOURCE"});
}

TEST(ResourceNamesTest, TellsComputeEngineNames) {
    const std::pair<std::string, bool> cases[] = {
        {"a", true},
        {"web-1", true},
        {"a" + std::string(62, 'b'), true},
        {"a" + std::string(63, 'b'), false},
        {"", false},
        {"1abc", false},
        {"-abc", false},
        {"abc-", false},
        {"Abc", false},
        {"a_b", false},
        {"a.b", false},
        {"a b", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(gcsdk::IsResourceName(name), valid) << name;
}

TEST(ResourceNamesTest, NamesSnapshotsAfterTheDiskAndTime) {
    const std::time_t when = 1712037600;  // 2024-04-02 06:00:00 UTC
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{"", "web-1"}, "web-1-20240402-060000"},
        {{"bk-", "web-1"}, "bk-web-1-20240402-060000"},
        {{"", "Data_Disk.1"}, "data-disk-1-20240402-060000"},
        {{"", "1disk"}, "s1disk-20240402-060000"},
        {{"", "disk-"}, "disk-20240402-060000"},
    };
    for (const auto& [input, expected] : cases) {
        const std::string name = gcsdk::SnapshotName(input.first, input.second, when);
        EXPECT_EQ(name, expected);
        EXPECT_TRUE(gcsdk::IsResourceName(name)) << name;
    }

    // Long names are cut to 63 characters, and two that differ only past the cut still differ.
    const std::string longA = std::string(60, 'a') + "-one", longB = std::string(60, 'a') + "-two";
    const std::string a = gcsdk::SnapshotName("prefix-", longA, when),
                      b = gcsdk::SnapshotName("prefix-", longB, when);
    EXPECT_EQ(a.size(), 63u) << a;
    EXPECT_TRUE(gcsdk::IsResourceName(a)) << a;
    EXPECT_TRUE(gcsdk::IsResourceName(b)) << b;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("prefix-aaaa", 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 16), "-20240402-060000") << a;
}

TEST(ResourceNamesTest, SplitsLists) {
    EXPECT_EQ(gcsdk::SplitList("a,b,,c,"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(gcsdk::SplitList("").empty());
    EXPECT_EQ(gcsdk::SplitList("one"), std::vector<std::string>{"one"});
}

}  // namespace
