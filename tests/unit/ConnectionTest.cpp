// The transport and the sign-in over a scripted HTTP exchange: URL composition, the JWT byte for
// byte, renewal on expiry, the one resend after a 401, what reaches the error state and the logs.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include "GoogleCloudConnection/CGoogleCloudConnection.h"
#include "GoogleCloudConnection/Redaction.h"
#include "emulator/CertificateAuthority.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedHttp.h"
#include "tests/support/TempDir.h"

namespace {

using GoogleCloudSDKWrapper::CGoogleCloudConnection;
using GoogleCloudSDKWrapper::ZkGoogleCloudErrorState;
using testsupport::Answer;
using testsupport::LogCapture;
using testsupport::NoResponse;

const char kEmail[] = "backup@my-project.iam.gserviceaccount.com";
const char kTokenUrl[] = "https://www.googleapis.com/oauth2/v3/token";
const char kGrant[] = "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=";
const int64_t kNow = 1760000000;

const std::string& TestKey() {
    static const std::string key = gcemu::GenerateRsaKeyPem(2048);
    return key;
}

std::string Base64Url(const std::string& bytes) {
    return CGoogleCloudConnection::Base64URLEncode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   bytes.size());
}

std::string Base64UrlDecode(std::string text) {
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4) text += '=';
    std::string out(text.size() / 4 * 3, '\0');
    int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    size_t pad =
        text.size() >= 2 && text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    out.resize(static_cast<size_t>(length) - pad);
    return out;
}

bool VerifiesWith(const std::string& privateKeyPem, const std::string& data, const std::string& signature) {
    auto key = gcemu::ReadPrivateKeyPem(privateKeyPem);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

bool HasHeader(const host::HttpRequest& request, const std::string& line) {
    for (const auto& header : request.headers)
        if (header == line) return true;
    return false;
}

class ConnectionTest : public ::testing::Test {
protected:
    void QueueToken(const std::string& token = "ya29.first", int expiresIn = 3600) {
        http.Queue(Answer(200, "{\"access_token\":\"" + token + "\",\"expires_in\":" +
                                   std::to_string(expiresIn) + ",\"token_type\":\"Bearer\"}"));
    }
    bool ConnectWithJsonKey(const std::string& email = kEmail) {
        QueueToken();
        return connection.Connect("", email, TestKey());
    }
    const host::HttpRequest& Request(size_t index) { return http.script.requests.at(index); }
    size_t Sent() const { return http.script.requests.size(); }

    testsupport::ScriptedHttp http;
    testsupport::ScopedFakeClock time{kNow};
    // One request per call, as without resends of reads (RetryTest covers those).
    testsupport::ScopedSettings singleRequests{"[GoogleCloud]\nnHttpRetryAttempts=0\n"};
    ZkGoogleCloudErrorState state;
    CGoogleCloudConnection connection{&state};
};

TEST(Base64, StandardGroupsWithPaddingKept) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"\xfb\xff", "-_8="},  // the URL alphabet
        {"{\"alg\":\"RS256\",\"typ\":\"JWT\"}", "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64Url(bytes), text);
    const unsigned char standard[] = {0xfb, 0xff};
    EXPECT_EQ(CGoogleCloudConnection::Base64EncodeWithEncodeString(
                  standard, 2, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              "+/8=");
}

TEST_F(ConnectionTest, ComposesUrls) {
    struct Case {
        const char* project;
        const char* path;
        bool ok;
        const char* url;
    } cases[] = {
        {"p1", "zones/us-central1-a/instances", true,
         "https://compute.googleapis.com/compute/v1/projects/p1/zones/us-central1-a/instances"},
        {"p1", "", true, "https://compute.googleapis.com/compute/v1/projects/p1/"},
        {"", "HTTPS://www.googleapis.com/compute/v1/x", true, "HTTPS://www.googleapis.com/compute/v1/x"},
        {"p1", "https://storage.googleapis.com/b/o", true, "https://storage.googleapis.com/b/o"},
        {"p1", "http://example.com/x", true,
         "https://compute.googleapis.com/compute/v1/projects/p1/http://example.com/x"},
        {"example.com:proj", "global", true,
         "https://compute.googleapis.com/compute/v1/projects/example.com:proj/global"},
        {"p 1?x#", "global", true, "https://compute.googleapis.com/compute/v1/projects/p%201%3Fx%23/global"},
        {"", "zones", false, "unchanged"},
        {"", "http://example.com/x", false, "unchanged"},
    };
    for (const auto& c : cases) {
        std::string url = "unchanged";
        EXPECT_EQ(connection.computeUrl(c.project, c.path, url), c.ok) << c.path;
        EXPECT_EQ(url, c.url) << c.path;
    }
}

TEST_F(ConnectionTest, ComputeHostComesFromTheSettings) {
    testsupport::ScopedSettings settings("[GoogleCloud]\nsComputeHost=compute.p.googleapis.com\n");
    std::string url;
    ASSERT_TRUE(connection.computeUrl("p", "global/networks", url));
    EXPECT_EQ(url, "https://compute.p.googleapis.com/compute/v1/projects/p/global/networks");
}

TEST_F(ConnectionTest, SignsInWithAJwtBuiltByteForByte) {
    ASSERT_TRUE(ConnectWithJsonKey());
    ASSERT_EQ(Sent(), 1u);
    const host::HttpRequest& token = Request(0);
    EXPECT_EQ(token.method, "POST");
    EXPECT_EQ(token.url, kTokenUrl);
    EXPECT_EQ(token.headers, std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"})
        << "no bearer and the form content type";
    ASSERT_EQ(token.body.rfind(kGrant, 0), 0u);

    std::string assertion = token.body.substr(sizeof kGrant - 1);
    size_t dot1 = assertion.find('.'), dot2 = assertion.rfind('.');
    std::string claims =
        "{\"iss\":\"backup@my-project.iam.gserviceaccount.com\",\"scope\":\"https://www.googleapis.com/"
        "auth/cloud-platform\",\"aud\":\"https://www.googleapis.com/oauth2/v3/token\",\"exp\":" +
        std::to_string(kNow + 3600) + ",\"iat\":" + std::to_string(kNow) + "}";
    EXPECT_EQ(assertion.substr(0, dot1), "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9");
    EXPECT_EQ(assertion.substr(dot1 + 1, dot2 - dot1 - 1), Base64Url(claims));
    std::string signature = assertion.substr(dot2 + 1);
    EXPECT_EQ(signature.substr(signature.size() - 2), "==") << "a 256-byte signature keeps its padding";
    EXPECT_TRUE(VerifiesWith(TestKey(), assertion.substr(0, dot2), Base64UrlDecode(signature)));

    // The token then goes out as the bearer of every request, with the JSON content type.
    http.Queue(Answer(200, "{}"));
    std::string response;
    ASSERT_TRUE(connection.get("p1", "global/networks", response));
    EXPECT_TRUE(HasHeader(Request(1), "Authorization: Bearer ya29.first"));
    EXPECT_TRUE(HasHeader(Request(1), "Content-Type: application/json"));
}

TEST_F(ConnectionTest, EscapesTheClientEmailInTheClaimSet) {
    ASSERT_TRUE(ConnectWithJsonKey("we\"ird\\@p.iam"));
    std::string assertion = Request(0).body.substr(sizeof kGrant - 1);
    size_t dot1 = assertion.find('.');
    std::string claims = Base64UrlDecode(assertion.substr(dot1 + 1, assertion.rfind('.') - dot1 - 1));
    EXPECT_EQ(claims.rfind("{\"iss\":\"we\\\"ird\\\\@p.iam\",", 0), 0u) << claims;
}

TEST_F(ConnectionTest, TokenIsUsedUpToItsExpirySecondThenRenewed) {
    ASSERT_TRUE(ConnectWithJsonKey());  // expires at kNow + 3600
    std::string response;
    time.clock.Set(kNow + 3600);
    http.Queue(Answer(200, "{}"));
    ASSERT_TRUE(connection.get("p1", "x", response));
    EXPECT_EQ(Sent(), 2u) << "still valid at its expiry second";

    LogCapture capture;
    time.clock.Set(kNow + 3601);
    QueueToken("ya29.second");
    http.Queue(Answer(200, "{}"));
    ASSERT_TRUE(connection.get("p1", "x", response));
    ASSERT_EQ(Sent(), 4u);
    EXPECT_EQ(Request(2).url, kTokenUrl);
    EXPECT_TRUE(HasHeader(Request(3), "Authorization: Bearer ya29.second"));
    EXPECT_TRUE(capture.Has(host::kLogDebug, "Refreshing access token."));
}

TEST_F(ConnectionTest, ResendsOnceAfterTheExact401) {
    ASSERT_TRUE(ConnectWithJsonKey());
    std::string response;
    http.Queue(Answer(401, R"({"error":{"code":401,"message":"expired"}})"));
    QueueToken("ya29.renewed");
    http.Queue(Answer(200, R"({"ok":true})"));
    ASSERT_TRUE(connection.get("p1", "x", response));
    EXPECT_EQ(response, R"({"ok":true})");
    ASSERT_EQ(Sent(), 4u);
    EXPECT_EQ(Request(2).url, kTokenUrl);
    EXPECT_TRUE(HasHeader(Request(3), "Authorization: Bearer ya29.renewed"));

    // A second 401 after the renewal ends it: no third attempt.
    http.Queue(Answer(401, R"({"error":{"code":401,"message":"still"}})"));
    QueueToken("ya29.third");
    http.Queue(Answer(401, R"({"error":{"code":401,"message":"again"}})"));
    EXPECT_FALSE(connection.get("p1", "x", response));
    EXPECT_EQ(Sent(), 7u);
    EXPECT_EQ(response, R"({"error":{"code":401,"message":"again"}})");
}

TEST_F(ConnectionTest, OtherStatusLinesAndStatusesAreNotRetried) {
    ASSERT_TRUE(ConnectWithJsonKey());
    const host::HttpResponse refusals[] = {
        Answer(401, "{}", "HTTP/2 401\r\n"),
        Answer(401, "{}", "HTTP/1.1 401 Unauthenticated\r\n"),
        Answer(403, R"({"error":{"code":403,"message":"denied"}})"),
        Answer(500, "{}"),
    };
    for (const auto& refusal : refusals) {
        size_t before = Sent();
        http.Queue(refusal);
        std::string response;
        EXPECT_FALSE(connection.get("p1", "x", response)) << refusal.statusLine;
        EXPECT_EQ(Sent(), before + 1) << refusal.statusLine;
    }
}

TEST_F(ConnectionTest, FailedTokenRequestIsNeitherRetriedNorRenewed) {
    LogCapture capture;
    http.Queue(
        Answer(401, R"({"error":"unauthorized_client","error_description":"Client is unauthorized"})"));
    EXPECT_FALSE(connection.Connect("", kEmail, TestKey()));
    EXPECT_EQ(Sent(), 1u);
    EXPECT_EQ(state.errorCode, "unauthorized_client");
    EXPECT_EQ(state.errorMessage, "Client is unauthorized");
    EXPECT_TRUE(capture.Has(host::kLogError, "Connection Failed. Error while getting access token."));

    // A later request tries to renew first and sends nothing when that fails.
    http.Queue(Answer(400, R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})"));
    std::string response = "untouched";
    EXPECT_FALSE(connection.get("p1", "x", response));
    EXPECT_EQ(Sent(), 2u);
    EXPECT_EQ(response, "untouched");
    EXPECT_TRUE(capture.Has(host::kLogError, "Access token expired! Failed to refresh access token."));
}

TEST_F(ConnectionTest, TokenReplyWithoutATokenIsAFailure) {
    const char* replies[] = {R"({"expires_in":3600})", "not json", R"({"access_token":""})", ""};
    for (const char* reply : replies) {
        http.Queue(Answer(200, reply));
        EXPECT_FALSE(connection.Connect("", kEmail, TestKey())) << reply;
        EXPECT_EQ(state.errorMessage, "The token endpoint answered without an access token.");
        EXPECT_EQ(state.errorCode, "INVALID_TOKEN_RESPONSE");
    }
}

TEST_F(ConnectionTest, AFailedExchangeNeverLeavesAStaleError) {
    ASSERT_TRUE(ConnectWithJsonKey());
    state.errorCode = "404";
    std::string response;
    http.Queue(NoResponse("Connection refused"));
    EXPECT_FALSE(connection.get("p1", "x", response));
    EXPECT_EQ(state.errorCode, "UNAVAILABLE");
    EXPECT_NE(state.errorMessage.find("Connection refused"), std::string::npos);

    state.errorCode = "404";
    http.Queue(Answer(503, ""));
    EXPECT_FALSE(connection.get("p1", "x", response));
    EXPECT_EQ(state.errorCode, "503");
    EXPECT_NE(state.errorMessage.find("HTTP/1.1 503 Service Unavailable"), std::string::npos);

    // A proxy's page is not a Google error: the caller's decoding keeps the status as the code.
    state.errorCode = "404";
    http.Queue(Answer(502, "<html>Bad Gateway</html>"));
    EXPECT_FALSE(connection.get("p1", "x", response));
    connection.SetLastErrorFromResponse(response);
    EXPECT_EQ(state.errorCode, "502");
    EXPECT_EQ(state.errorMessage, "<html>Bad Gateway</html>");
}

TEST_F(ConnectionTest, NothingIsSentWithoutAProjectOrBeforeConnect) {
    LogCapture capture;
    std::string response = "untouched";
    EXPECT_FALSE(connection.get("p1", "x", response)) << "no credential yet";
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(response, "untouched");

    ASSERT_TRUE(ConnectWithJsonKey());
    EXPECT_FALSE(connection.get("", "zones", response));
    EXPECT_EQ(Sent(), 1u);
    EXPECT_TRUE(capture.Has(host::kLogDebug, "Failed to compute Url. Project Id not found"));
}

TEST_F(ConnectionTest, BadKeysFailWithTheirLogLines) {
    LogCapture capture;
    EXPECT_FALSE(connection.Connect("", kEmail, "-----BEGIN PRIVATE KEY-----\nnot a key\n"));
    EXPECT_EQ(Sent(), 0u);
    EXPECT_TRUE(capture.Has(host::kLogError, "Failed to sign the digest."));
    EXPECT_TRUE(capture.Has(host::kLogError, "Failed to sign SHA256 digest"));
    EXPECT_TRUE(capture.Has(host::kLogError, "Failed to get signature from given private key"));
    // The caller is told too, not only the log.
    EXPECT_EQ(state.errorCode, "INVALID_PRIVATE_KEY");
    EXPECT_EQ(state.errorMessage.rfind("Cannot sign in with the private key: RSA: ", 0), 0u)
        << state.errorMessage;
}

TEST_F(ConnectionTest, FindsKeyFilesUnderTheBaseFolderThenAsGiven) {
    testsupport::TempDir dir;
    std::string underBase = dir.Write("base/certificates/external/key.p12", "x");
    std::string elsewhere = dir.Write("elsewhere.p12", "x");
    testsupport::ScopedSettings settings("[Base]\ndBASEHOME=" + dir.File("base") + "\n");
    EXPECT_EQ(connection.GetAbsolutePathforKey("key.p12"), underBase);
    EXPECT_EQ(connection.GetAbsolutePathforKey(elsewhere), elsewhere);

    LogCapture capture;
    EXPECT_EQ(connection.GetAbsolutePathforKey("missing.p12"), "");
    std::string message =
        "File [" + dir.File("base") + "/certificates/external/missing.p12] not found on proxy.";
    EXPECT_EQ(state.errorMessage, message);
    EXPECT_TRUE(capture.Has(host::kLogError, message));
}

TEST_F(ConnectionTest, SignsWithAPkcs12FileAndKeepsItForALaterConnect) {
    testsupport::TempDir dir;
    auto keyed = gcemu::MakeSelfSignedCertificate(TestKey(), kEmail);
    std::string p12 = dir.Write("key.p12", gcemu::MakePkcs12(keyed, "notasecret"));
    LogCapture capture;
    QueueToken();
    ASSERT_TRUE(connection.Connect(p12, kEmail, "notasecret"));
    EXPECT_TRUE(capture.Has(host::kLogDebug, "Connecting using P12 Credential File"));

    // An empty key file name keeps the PKCS#12 file; the third text is its password again.
    QueueToken();
    ASSERT_TRUE(connection.Connect("", kEmail, "notasecret"));
    std::string assertion = Request(1).body.substr(sizeof kGrant - 1);
    size_t dot = assertion.rfind('.');
    EXPECT_TRUE(
        VerifiesWith(TestKey(), assertion.substr(0, dot), Base64UrlDecode(assertion.substr(dot + 1))));

    EXPECT_FALSE(connection.Connect("", kEmail, "wrong password"));
    EXPECT_TRUE(capture.Has(host::kLogError, "Failed to get signature from p12 file"));
}

TEST_F(ConnectionTest, NoCredentialReachesALogAtAnyLevel) {
    testsupport::ScopedSettings settings("[GoogleCloud]\nnLogLevel=2\n");
    LogCapture capture;
    ASSERT_TRUE(ConnectWithJsonKey());
    std::string assertion = Request(0).body.substr(sizeof kGrant - 1);
    // A failing token request logs its request body at error level.
    time.clock.Advance(4000);
    http.Queue(Answer(400, R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})"));
    std::string response;
    EXPECT_FALSE(connection.get("p1", "x", response));
    std::string failedAssertion = Request(1).body.substr(sizeof kGrant - 1);
    // A refused disk insert logs its body at error level: a raw disk key in it must not show.
    time.clock.Advance(-4000);
    http.Queue(Answer(400, R"({"error":{"code":400,"message":"bad disk"}})"));
    EXPECT_FALSE(connection.post("p1", "zones/z/disks",
                                 R"({"diskEncryptionKey":{"rawKey":"c2VjcmV0LWRpc2sta2V5LTMy"},"name":"d"})",
                                 response));

    auto lines = capture.Lines();
    ASSERT_FALSE(lines.empty());
    bool sawRedactedRequest = false, sawRedactedResponse = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.message.find("ya29.first"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find(assertion.substr(0, 60)), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find(failedAssertion.substr(failedAssertion.size() - 40)), std::string::npos);
        EXPECT_EQ(line.message.find("PRIVATE KEY"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("c2VjcmV0LWRpc2sta2V5LTMy"), std::string::npos) << line.message;
        sawRedactedRequest |= line.message.find("assertion=[REDACTED]") != std::string::npos;
        sawRedactedResponse |= line.message.find("\"access_token\":\"[REDACTED]\"") != std::string::npos;
    }
    EXPECT_TRUE(sawRedactedRequest) << capture.Dump();
    EXPECT_TRUE(sawRedactedResponse) << capture.Dump();
}

TEST(Redaction, CutsCredentialValuesOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"access_token":"ya29.abc","expires_in":3599})",
         R"({"access_token":"[REDACTED]","expires_in":3599})"},
        {R"({ "id_token" : "e\"y" , "x":"y"})", R"({ "id_token" : "[REDACTED]" , "x":"y"})"},
        {R"({"private_key":"-----BEGIN PRIVATE KEY-----\nMII\n"})", R"({"private_key":"[REDACTED]"})"},
        {"grant_type=x&assertion=aaa.bbb.ccc==", "grant_type=x&assertion=[REDACTED]"},
        {"assertion=aaa&next=1", "assertion=[REDACTED]&next=1"},
        {"myassertion=keep", "myassertion=keep"},
        // A customer-supplied disk key in a disk body.
        {R"({"diskEncryptionKey":{"rawKey":"SGVsbG8gV29ybGQ="},"name":"d"})",
         R"({"diskEncryptionKey":{"rawKey":"[REDACTED]"},"name":"d"})"},
        {R"({"rsaEncryptedKey":"abc=="})", R"({"rsaEncryptedKey":"[REDACTED]"})"},
        // A Cloud SQL replica's replication password and client key.
        {R"({"username":"repl","password":"pw","clientKey":"-----BEGIN RSA PRIVATE KEY-----\nMII"})",
         R"({"username":"repl","password":"[REDACTED]","clientKey":"[REDACTED]"})"},
        {R"({"name":"access_token","value":3})", R"({"name":"access_token","value":3})"},
        // A name written with escapes is the same name to a JSON reader.
        {R"({"access\u005ftoken":"ya29.abc","expires_in":3599})",
         R"({"access_token":"[REDACTED]","expires_in":3599})"},
        {R"({"user":{"\u0070assword":"pw","name":"repl"}})",
         R"({"user":{"name":"repl","password":"[REDACTED]"}})"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GoogleCloudSDKWrapper::RedactCredentials(text), expected);
}

}  // namespace
