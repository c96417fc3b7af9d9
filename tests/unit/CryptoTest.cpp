// SHA-256 and RSA signing against known vectors and the openssl command.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emulator/CertificateAuthority.h"
#include "host/ZkCrypto.h"
#include "tests/support/TempDir.h"

namespace {

std::string Hex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0xf];
    }
    return text;
}

std::vector<unsigned char> Sha256(const std::string& data) {
    std::vector<unsigned char> digest(ZkcSHA256::kDigestLength);
    ZkcSHA256 hasher;
    hasher.addData(data.data(), data.size());
    hasher.finish(digest.data(), digest.size());
    return digest;
}

// Runs a shell command, failing the test with its output when it does not succeed.
void RunCommand(const std::string& command) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << command << "\n" << output;
}

bool VerifiesWith(const std::string& privateKeyPem, const std::string& data, const ZkcBucket& signature) {
    gcemu::EvpPkeyPtr key = gcemu::ReadPrivateKeyPem(privateKeyPem);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), signature.getData(), signature.getSize(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

TEST(Sha256Test, KnownVectors) {
    struct Case {
        std::vector<std::string> pieces;
        const char* digest;
    };
    const Case cases[] = {
        {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {{""}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // The same message fed in uneven pieces must hash as one.
        {{"abcdbcdecdefdefgefghfghighijhi", "", "jkijkljklmklmnlmnomnopnopq"},
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        ZkcSHA256 hasher;
        for (const std::string& piece : c.pieces) hasher.addData(piece.data(), piece.size());
        unsigned char digest[40];
        hasher.finish(digest, sizeof digest);
        EXPECT_EQ(Hex(digest, ZkcSHA256::kDigestLength), c.digest);
    }
}

TEST(Sha256Test, MisuseThrows) {
    ZkcSHA256 hasher;
    hasher.addData("abc", 3);
    unsigned char digest[32];
    EXPECT_THROW(hasher.finish(digest, 31), ZkException);
    EXPECT_THROW(hasher.finish(nullptr, 32), ZkException);
    EXPECT_THROW(hasher.addData(nullptr, 4), ZkException);
    // A refused buffer does not spend the hasher.
    hasher.finish(digest, sizeof digest);
    EXPECT_EQ(Hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_THROW(hasher.finish(digest, sizeof digest), ZkException);
    EXPECT_THROW(hasher.addData("x", 1), ZkException);
}

class RsaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir();
        s_pkcs8 = gcemu::GenerateRsaKeyPem(2048);
        s_dir->Write("key.pem", s_pkcs8);
        s_dir->Write("data.txt", kData);
        const std::string dir = s_dir->path();
        RunCommand("openssl dgst -sha256 -sign " + dir + "/key.pem -out " + dir + "/data.sig " + dir +
                   "/data.txt");
        s_reference = testsupport::ReadFile(dir + "/data.sig");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    static ZkcBucket SignData(const ZkcRSA& rsa) {
        const std::vector<unsigned char> digest = Sha256(kData);
        return rsa.sign(digest.data(), digest.size());
    }
    static std::string Bytes(const ZkcBucket& bucket) {
        return std::string(reinterpret_cast<const char*>(bucket.getData()), bucket.getSize());
    }

    static constexpr const char* kData =
        "eyJhbGciOiJSUzI1NiJ9.eyJpc3MiOiJzYUBwLmlhbS5nc2VydmljZWFjY291bnQuY29tIn0";
    static testsupport::TempDir* s_dir;
    static std::string s_pkcs8;
    static std::string s_reference;  // openssl dgst's signature of kData
};

testsupport::TempDir* RsaTest::s_dir = nullptr;
std::string RsaTest::s_pkcs8;
std::string RsaTest::s_reference;

TEST_F(RsaTest, SignatureMatchesOpensslAndVerifies) {
    ZkcRSA rsa;
    rsa.setPriKeyPEM(s_pkcs8, "");
    EXPECT_EQ(rsa.getModSize(), 256u);
    const ZkcBucket signature = SignData(rsa);
    ASSERT_EQ(signature.getSize(), 256u);
    EXPECT_EQ(Bytes(signature), s_reference);
    EXPECT_TRUE(VerifiesWith(s_pkcs8, kData, signature));
    EXPECT_FALSE(VerifiesWith(s_pkcs8, std::string(kData) + "x", signature));
}

TEST_F(RsaTest, KeyFormatsLoad) {
    const std::string dir = s_dir->path();
    RunCommand("openssl pkey -in " + dir + "/key.pem -traditional -out " + dir + "/pkcs1.pem");
    RunCommand("openssl pkey -in " + dir + "/key.pem -aes256 -passout pass:s3cret -out " + dir +
               "/pkcs8-enc.pem");
    RunCommand("openssl rsa -in " + dir + "/key.pem -traditional -aes128 -passout pass:s3cret -out " + dir +
               "/pkcs1-enc.pem");
    struct Case {
        const char* file;
        const char* marker;
        const char* password;
    };
    const Case cases[] = {
        {"key.pem", "-----BEGIN PRIVATE KEY-----", ""},
        {"pkcs1.pem", "-----BEGIN RSA PRIVATE KEY-----", ""},
        {"pkcs8-enc.pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----", "s3cret"},
        {"pkcs1-enc.pem", "Proc-Type: 4,ENCRYPTED", "s3cret"},
        // A password given for a key that needs none is simply not used.
        {"pkcs1.pem", "-----BEGIN RSA PRIVATE KEY-----", "unused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string pem = testsupport::ReadFile(dir + "/" + c.file);
        ASSERT_NE(pem.find(c.marker), std::string::npos);
        ZkcRSA rsa;
        rsa.setPriKeyPEM(pem, c.password);
        EXPECT_EQ(Bytes(SignData(rsa)), s_reference);
    }
}

TEST_F(RsaTest, BadKeysThrow) {
    const std::string dir = s_dir->path();
    RunCommand("openssl pkey -in " + dir + "/key.pem -aes256 -passout pass:s3cret -out " + dir + "/enc.pem");
    const std::string encrypted = testsupport::ReadFile(dir + "/enc.pem");
    gcemu::EvpPkeyPtr ec(EVP_EC_gen("P-256"));
    ASSERT_TRUE(ec);
    const std::string ecPem = gcemu::PrivateKeyPem(ec.get());
    struct Case {
        const char* name;
        std::string pem;
        const char* password;
    };
    const Case cases[] = {
        {"garbage", "-----BEGIN PRIVATE KEY-----\nnot base64 at all\n-----END PRIVATE KEY-----\n", ""},
        {"empty", "", ""},
        {"public key only", gcemu::PublicKeyPemOf(s_pkcs8), ""},
        {"EC key", ecPem, ""},
        {"encrypted, wrong password", encrypted, "wrong"},
        {"encrypted, no password", encrypted, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZkcRSA rsa;
        rsa.setPriKeyPEM(s_pkcs8, "");
        try {
            rsa.setPriKeyPEM(c.pem, c.password);
            ADD_FAILURE() << "no exception";
        } catch (const ZkException& e) {
            EXPECT_STRNE(e.what(), "");
        }
        // The key loaded before stays in use.
        EXPECT_EQ(Bytes(SignData(rsa)), s_reference);
    }
}

TEST_F(RsaTest, SignRefusesBadInput) {
    ZkcRSA unloaded;
    const std::vector<unsigned char> digest = Sha256(kData);
    EXPECT_THROW(unloaded.sign(digest.data(), digest.size()), ZkException);
    EXPECT_THROW(unloaded.getModSize(), ZkException);

    ZkcRSA rsa;
    rsa.setPriKeyPEM(s_pkcs8, "");
    EXPECT_THROW(rsa.sign(digest.data(), 20), ZkException);
    EXPECT_THROW(rsa.sign(digest.data(), 0), ZkException);
    EXPECT_THROW(rsa.sign(nullptr, 32), ZkException);
    rsa.enablePadding(false);
    EXPECT_THROW(rsa.sign(digest.data(), digest.size()), ZkException);
    // Modulus-sized but numerically above the modulus.
    const std::vector<unsigned char> tooLarge(256, 0xff);
    EXPECT_THROW(rsa.sign(tooLarge.data(), tooLarge.size()), ZkException);
}

TEST_F(RsaTest, RawModeOverPaddedBlockEqualsPaddedSignature) {
    // EMSA-PKCS1-v1_5: 00 01 FF.. 00 DigestInfo(SHA-256) digest, built by hand.
    static const unsigned char kDigestInfo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                                0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    const std::vector<unsigned char> digest = Sha256(kData);
    std::vector<unsigned char> block(256, 0xff);
    block[0] = 0x00;
    block[1] = 0x01;
    const size_t tail = sizeof kDigestInfo + digest.size();
    block[256 - tail - 1] = 0x00;
    std::copy(std::begin(kDigestInfo), std::end(kDigestInfo), block.end() - static_cast<long>(tail));
    std::copy(digest.begin(), digest.end(), block.end() - static_cast<long>(digest.size()));

    ZkcRSA rsa;
    rsa.setPriKeyPEM(s_pkcs8, "");
    rsa.enablePadding(false);
    EXPECT_EQ(Bytes(rsa.sign(block.data(), block.size())), s_reference);
}

}  // namespace
