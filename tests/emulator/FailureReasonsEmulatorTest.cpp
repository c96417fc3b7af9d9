// A failure says why: every failed sign-in leaves a message and a code, a refused request keeps the
// server's own words, and a stalled token request ends within the configured limit.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/EmulatorFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace GoogleCloudSDKWrapper;

class FailureReasonsEmulatorTest : public testsupport::EmulatorTest {};

TEST_F(FailureReasonsEmulatorTest, EveryFailedSignInSaysWhy) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::string keyFile, secret, code, says;
    } cases[] = {
        {"wrong PKCS#12 password", Key().p12File, "wrong", "INVALID_KEY_FILE",
         "cannot be opened with the given password"},
        {"a JSON key given as PKCS#12", Key().jsonKeyFile, "notasecret", "INVALID_KEY_FILE",
         "is not a PKCS#12 file"},
        {"a private key that is not one", "",
         "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "INVALID_PRIVATE_KEY",
         "Cannot sign in with the private key"},
        {"no key at all", "", "", "INVALID_PRIVATE_KEY", "Cannot sign in with the private key"},
        {"a key file found nowhere", dir.File("missing.p12"), "notasecret", "KEY_FILE_NOT_FOUND",
         "not found"},
        {"a folder as the key file", dir.path(), "notasecret", "KEY_FILE_NOT_FOUND", "not found"},
    };
    for (const auto& c : cases) {
        CGoogleCloudSDKWrapper wrapper;
        EXPECT_FALSE(wrapper.Connect(c.keyFile, Key().email, c.secret)) << c.name;
        EXPECT_EQ(wrapper.GetLastErrorCode(), c.code) << c.name;
        EXPECT_NE(wrapper.GetLastError().find(c.says), std::string::npos)
            << c.name << ": " << wrapper.GetLastError();
    }
    EXPECT_EQ(Requests("POST", "www.googleapis.com"), 0u) << "nothing is sent without a signature";
}

TEST_F(FailureReasonsEmulatorTest, ARefusedRequestKeepsTheServersWords) {
    auto wrapper = Connected();
    testsupport::LogCapture capture;
    SStorageObjectsInfoLib objects;
    EXPECT_FALSE(wrapper->GetStorageObjects("no-such-bucket", "/", "", objects));
    EXPECT_EQ(wrapper->GetLastError(), "The specified bucket does not exist.");
    EXPECT_EQ(wrapper->GetLastErrorCode(), "404");
    // One line per failed exchange names the request, so a caller can tell which of many failed.
    EXPECT_TRUE(
        capture.Mentions("Request failed: method [GET] code [404] url [https://storage.googleapis.com/"
                         "storage/v1/b/no-such-bucket/o?delimiter=/] message [The specified bucket does "
                         "not exist.]"))
        << capture.Dump();

    // No answer at all: the transport's own reason.
    Emulator().faults().Add({"GET", "compute.googleapis.com", 1, gcemu::FaultKind::kReset, 0, "", 0});
    std::vector<SZoneInfoLib> zones;
    EXPECT_FALSE(wrapper->GetZoneInfoList("gcemu-project-1", zones, 0));
    EXPECT_EQ(wrapper->GetLastErrorCode(), "UNAVAILABLE");
    EXPECT_NE(wrapper->GetLastError().find("Request to [https://compute.googleapis.com/"), std::string::npos)
        << wrapper->GetLastError();
}

TEST_F(FailureReasonsEmulatorTest, AStalledTokenRequestEndsWithinTheStallLimit) {
    UseSettings("[GoogleCloud]\nnHttpStallTimeoutSecs=1\n");
    Emulator().faults().Add({"POST", "www.googleapis.com/oauth2", 1, gcemu::FaultKind::kStall, 0, "", 4000});
    CGoogleCloudSDKWrapper wrapper;
    EXPECT_FALSE(wrapper.Connect("", Key().email, Key().privateKeyPem));
    // Before, the token request outwaited the 4 s stall and signed in.
    EXPECT_EQ(wrapper.GetLastErrorCode(), "UNAVAILABLE") << wrapper.GetLastError();
    EXPECT_NE(wrapper.GetLastError().find("nothing was sent or received for 1 s"), std::string::npos)
        << wrapper.GetLastError();
}

}  // namespace
