/*
 * Checks the bytes a passkey authenticator produces, from single CBOR values up to whole
 * registrations and assertions. A published vector pins the output for one fixed key, while tests
 * with random keys check the layout by offset and verify signatures through OpenSSL directly. The
 * last part builds a ceremony, writes it out as JSON and hands it to outside verifiers run by
 * Python and Node, first untouched and then with one bit flipped at a time. Those tests look for
 * their tools first and run the ceremony only when they are found.
 */
#include "shared/browser/PasskeyAuthenticator.h"

#include "platform/secrets/Crypto.h"
#include "shared/browser/CBOR.h"
#include "support/MissingPeer.h"
#include "support/WebAuthnPeers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace {

// fromHex skips characters that are not hex digits, so the strings passed here may hold spaces to
// set parts off.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Key, user handle and credential ID are new on each call, so tests compare against the passkey's
// own fields, not fixed bytes. The 16-byte credential ID does fix the sizes and offsets checked
// below: another length would move the COSE key.
Passkey newPasskey(const QString& rpID = QStringLiteral("example.org"))
{
    Passkey passkey;
    passkey.rpID = rpID;
    passkey.userName = QStringLiteral("tester@example.org");
    passkey.userHandle = Crypto::randomBytes(16);
    passkey.credentialID = Crypto::randomBytes(16);
    passkey.privateKey = *Crypto::p256GeneratePrivateKey();
    return passkey;
}

// An independent check of an ES256 signature with OpenSSL, from the COSE key's coordinates.
bool verifiesUnderCoseKey(const QByteArray& coseKey, const QByteArray& message, const QByteArray& signature)
{
    // mid() clips silently, so a short key has to be turned away before it is cut up. The 77 bytes
    // are a 10-byte head, x, 3 bytes and y: 10 + 32 + 3 + 32, which puts x at 10 and y at 45.
    if (coseKey.size() != 77) {
        return false;
    }
    // 0x04 marks an uncompressed point, with x and y following in full, 65 bytes in all.
    const QByteArray point = QByteArray(1, '\x04') + coseKey.mid(10, 32) + coseKey.mid(45, 32);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    // The builder keeps a pointer to these bytes, not a copy, so point must stay alive until
    // OSSL_PARAM_BLD_to_param has run.
    OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size()));
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(build.get()), &OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // OpenSSL hashes the message itself, so callers pass it unhashed, with the signature in DER
    // form. A failure may be 0 or negative, hence the comparison with 1: a plain truth test would
    // take a negative result for success.
    return EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
        && EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
               size_t(message.size()))
        == 1;
}

// The first byte holds the major type in its top three bits. Values up to 23 fit in the other
// five; 24, 25, 26 and 27 there announce 1, 2, 4 or 8 big-endian bytes. Major 2 with 256 gives
// 0x40 + 25 = 0x59, then 0100. The cases sit on both sides of each step.
TEST(CBOR, HeadsUseTheShortestForm)
{
    const struct
    {
        quint8 major;
        quint64 value;
        const char* expected;
    } cases[] = {
        {0, 0, "00"},
        {0, 23, "17"},
        {0, 24, "1818"},
        {2, 255, "58ff"},
        {2, 256, "590100"},
        {3, 65535, "79ffff"},
        {3, 65536, "7a00010000"},
        {5, 0xffffffffULL, "baffffffff"},
        {0, 0x100000000ULL, "1b0000000100000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cborHead(c.major, c.value).toHex(), QByteArray(c.expected)) << int(c.major) << " " << c.value;
    }
}

// A negative n is stored as -1 - n under major type 1: -25 becomes 24, hence 38 18. The smallest
// qint64 becomes 2^63 - 1, a value that still fits, whereas negating it directly would overflow.
TEST(CBOR, EncodesEachKind)
{
    const struct
    {
        CBOR value;
        const char* expected {};
    } cases[] = {
        {CBOR::integer(0), "00"},
        {CBOR::integer(-1), "20"},
        {CBOR::integer(-7), "26"},
        {CBOR::integer(-24), "37"},
        {CBOR::integer(-25), "3818"},
        {CBOR::integer(1000), "1903e8"},
        {CBOR::integer(std::numeric_limits<qint64>::min()), "3b7fffffffffffffff"},
        {CBOR::map({}), "a0"},
        {CBOR::bytes({}), "40"},
        {CBOR::text({}), "60"},
        {CBOR::bytes(hex("0102")), "420102"},
        // Three letters, nine UTF-8 bytes: the head counts bytes.
        {CBOR::text(QStringLiteral("비밀번")), "69ebb984ebb080ebb288"},
        // Maps keep the order they were built in.
        {CBOR::map({{CBOR::integer(3), CBOR::integer(-7)}, {CBOR::integer(1), CBOR::text("a")}}), "a203260161 61"},
    };
    for (const auto& c : cases) {
        // The map row has a space in its expected text, which is taken out here because toHex()
        // writes none.
        EXPECT_EQ(c.value.encoded().toHex(), QByteArray(c.expected).replace(' ', "")) << c.expected;
    }
}

// The "none" ES256 example of the WebAuthn Level 3 test vectors: same key, relying party and
// credential id. Our authenticator differs only in its flags and AAGUID, so the vector's bytes with
// those patched in must come out exactly.
TEST(PasskeyAuthenticator, MatchesTheWebAuthnTestVectorsForAFixedKey)
{
    // Only the fields that reach the compared bytes are set; neither the attestation object nor
    // the assertion data holds a user name or handle.
    Passkey passkey;
    passkey.rpID = QStringLiteral("example.org");
    passkey.credentialID = hex("f9117ec25b98b0f3bf46f5c93bb9ed263825679767acc4af3b191673ad0084ad");
    passkey.privateKey = hex("6e6d6965709ea1340260db5d3e1729804ff4896c81e8e5bd103e0d706b8d8cbe");

    QByteArray expected = hex(
        "a363666d74646e6f6e656761747453746d74a068617574684461746158a4bfabc37432958b063360d3ad6461c9c4735ae7f8edd46592"
        "a5e0f01452b2e4b559000000008446ccb9ab1db374750b2367ff6f3a1f0020f91f391db4c9b2fde0ea70189cba3fb63f579ba6122b33"
        "ad94ff3ec330084be4a5010203262001215820afefa16f97ca9b2d23eb86ccb64098d20db90856062eb249c33a9b672f26df61225820"
        "930a56b87a2fca66334b03458abf879717c12cc68ed73290af2e2664796b9220");
    const qsizetype authData = 30; // after the map header, "fmt", "attStmt" and the authData head
    // Makes sure the offset really lands on the vector's flags before anything is patched.
    // Authenticator data starts with a 32-byte relying-party hash, then one flags byte, then a
    // 4-byte counter, so the flags are at 32 and the AAGUID at 37.
    ASSERT_EQ(expected.at(authData + 32), char(0x59));
    // Adds 0x04, user verified: 0x59 + 0x04 = 0x5D. The patches keep every length, so the CBOR
    // heads around them stay right.
    expected[authData + 32] = char(0x5D);
    expected.replace(authData + 37, 16, hex("3F1C9A7E52B84D069E3A7C21B5D84F60"));
    EXPECT_EQ(PasskeyAuthenticator::attestationObject(passkey).toHex(), expected.toHex());

    // The vector's assertion data carries flags 0x19; ours says user verified as well.
    QByteArray assertionData = hex("bfabc37432958b063360d3ad6461c9c4735ae7f8edd46592a5e0f01452b2e4b51900000000");
    // The same 0x04 bit as above: 0x19 becomes 0x1D. Bit 0x40 is absent here because an assertion
    // carries no credential data.
    assertionData[32] = char(0x1D);
    const QByteArray clientDataHash = Crypto::sha256(hex(
        "7b2274797065223a22776562617574686e2e676574222c226368616c6c656e6765223a224f63446e55685158756c5455506f334a5558"
        "543049393770767a7a59425039745a63685879617630314167222c226f726967696e223a2268747470733a2f2f6578616d706c652e6f"
        "7267222c2263726f73734f726967696e223a66616c73657d"));
    const AssertionSignature signed_ = PasskeyAuthenticator::signAssertion(passkey, clientDataHash);
    // Only the authenticator data is compared byte for byte; the signature check below runs on the
    // vector's signature instead.
    EXPECT_EQ(signed_.authenticatorData.toHex(), assertionData.toHex());

    // The vector's own signature (made over its flags) verifies under the COSE key we derived.
    const QByteArray coseKey = PasskeyAuthenticator::cosePublicKey(passkey);
    // Starts again from the unpatched bytes, since the signature covers the flags and would not
    // verify over assertionData with its 0x1D.
    const QByteArray vectorData = hex("bfabc37432958b063360d3ad6461c9c4735ae7f8edd46592a5e0f01452b2e4b51900000000");
    EXPECT_TRUE(verifiesUnderCoseKey(coseKey, vectorData + clientDataHash,
        hex("3046022100f50a4e2e4409249c4a853ba361282f09841df4dd4547a13a87780218deffcd380221008480ac0f0b93538174f575bf1"
            "1a1dd5d78c6e486013f937295ea13653e331e87")));
}

TEST(PasskeyAuthenticator, LaysOutRegistrationAndAssertionData)
{
    const Passkey passkey = newPasskey();
    const QByteArray object = PasskeyAuthenticator::attestationObject(passkey);
    // 30 bytes of CBOR before the authenticator data, then 148 of data: 55 up to the credential
    // ID, 16 for the ID and 77 for the COSE key.
    ASSERT_EQ(object.size(), 178);
    // The closing 58 94 is the byte string head for those 148 bytes, 0x94 being 148.
    EXPECT_TRUE(object.startsWith(hex("A363666D74646E6F6E656761747453746D74A0686175746844617461 5894")));
    const QByteArray authData = object.mid(30);
    EXPECT_EQ(authData, PasskeyAuthenticator::registrationAuthenticatorData(passkey));
    ASSERT_EQ(authData.size(), 148);
    EXPECT_EQ(authData.left(32), Crypto::sha256("example.org"));
    EXPECT_EQ(authData.mid(32, 5).toHex(), "5d00000000");
    EXPECT_EQ(authData.mid(37, 16).toHex(), "3f1c9a7e52b84d069e3a7c21b5d84f60");
    // The credential ID's length as two big-endian bytes, 0x0010 = 16; the ID follows at 55 and
    // the key at 55 + 16 = 71.
    EXPECT_EQ(authData.mid(53, 2).toHex(), "0010");
    EXPECT_EQ(authData.mid(55, 16), passkey.credentialID);
    const QByteArray coseKey = authData.mid(71);
    EXPECT_EQ(coseKey, PasskeyAuthenticator::cosePublicKey(passkey));
    ASSERT_EQ(coseKey.size(), 77);
    EXPECT_EQ(coseKey.left(10).toHex(), "a5010203262001215820");
    EXPECT_EQ(coseKey.mid(42, 3).toHex(), "225820");

    const QByteArray clientDataHash = Crypto::sha256("client data");
    const AssertionSignature assertion = PasskeyAuthenticator::signAssertion(passkey, clientDataHash);
    ASSERT_EQ(assertion.authenticatorData.size(), 37);
    EXPECT_EQ(assertion.authenticatorData.left(32), Crypto::sha256("example.org"));
    EXPECT_EQ(assertion.authenticatorData.mid(32).toHex(), "1d00000000");
    EXPECT_TRUE(verifiesUnderCoseKey(coseKey, assertion.authenticatorData + clientDataHash, assertion.signature));
    // The same key and signature over another hash must fail, which also shows that the helper
    // does not simply say yes.
    EXPECT_FALSE(
        verifiesUnderCoseKey(coseKey, assertion.authenticatorData + Crypto::sha256("other"), assertion.signature));
}

TEST(PasskeyAuthenticator, RefusesPrivateKeysThatAreNotP256Scalars)
{
    const QByteArray order = hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    // A private key must be 32 bytes holding a number from 1 to n - 1, where n is the order of the
    // curve. The rows break the length on either side and the range at both ends, n itself
    // included.
    const QByteArray cases[] = {
        {},
        QByteArray(31, '\x01'),
        QByteArray(33, '\x01'),
        QByteArray(32, '\0'),
        order,
        QByteArray(32, '\xff'),
    };
    for (const QByteArray& key : cases) {
        Passkey passkey = newPasskey();
        passkey.privateKey = key;
        try {
            PasskeyAuthenticator::attestationObject(passkey);
            // Reached only when no exception came, so a key that is wrongly taken shows up as a
            // failure.
            ADD_FAILURE() << "accepted " << key.toHex().constData();
        } catch (const PasskeyException& error) {
            EXPECT_EQ(error.error(), PasskeyError::unreadableKey);
            EXPECT_FALSE(error.message().isEmpty());
        }
        EXPECT_THROW(PasskeyAuthenticator::signAssertion(passkey, Crypto::sha256("x")), PasskeyException);
    }
    // The largest valid scalar, n - 1, is accepted.
    Passkey edge = newPasskey();
    edge.privateKey = hex("fffc9843814c3ec2278c49a915af7fe65a4fe82eca3ee9876bc1045180b029f2");
    EXPECT_EQ(PasskeyAuthenticator::cosePublicKey(edge).size(), 77);
}

// ---- Real relying-party verifiers ----

using WebAuthnPeers::base64url;
using WebAuthnPeers::clientData;
using WebAuthnPeers::PeerResult;
using WebAuthnPeers::runPeer;

// One registration and one assertion made by the authenticator, as a relying party receives them.
struct Ceremony
{
    // Members are initialised in the order they are declared, and later ones read earlier ones:
    // client data needs its challenge and the origin, and the assertion signs the hash of
    // getClientData. Moving a line up past what it reads would use a member not yet built.
    Passkey passkey = newPasskey(QStringLiteral("login.example.org"));
    QString origin = QStringLiteral("https://login.example.org");
    QByteArray createChallenge = Crypto::randomBytes(32);
    QByteArray getChallenge = Crypto::randomBytes(32);
    QByteArray createClientData = clientData("webauthn.create", createChallenge, origin);
    QByteArray getClientData = clientData("webauthn.get", getChallenge, origin);
    QByteArray attestation = PasskeyAuthenticator::attestationObject(passkey);
    AssertionSignature assertion = PasskeyAuthenticator::signAssertion(passkey, Crypto::sha256(getClientData));

    // The authenticator data is a parameter so that a changed copy can be sent with the signature
    // made over the original.
    QByteArray json(const QByteArray& authenticatorData) const
    {
        return WebAuthnPeers::Case {passkey.rpID, origin, passkey.userHandle, passkey.credentialID, createChallenge,
            createClientData, attestation, getChallenge, getClientData, authenticatorData, assertion.signature}
            .json();
    }
};

// Runs the good ceremony and assertions with one flipped byte of authenticator data through a
// verifier: the first must be accepted, every tampered one refused.
void expectVerifierAcceptsOnlyTheUntouchedCeremony(
    const std::function<PeerResult(const QString& caseFile)>& verify, const QTemporaryDir& dir)
{
    // One ceremony serves every run, so a tampered case differs from the accepted one in the
    // flipped bit alone.
    const Ceremony ceremony;
    auto write = [&](const QString& name, const QByteArray& authenticatorData) {
        QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The file is
        // closed when the lambda returns, so its contents are on disk before the verifier opens
        // it.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ceremony.json(authenticatorData));
        return path;
    };
    const PeerResult good = verify(write("good.json", ceremony.assertion.authenticatorData));
    ASSERT_TRUE(good.ran);
    EXPECT_TRUE(good.accepted) << good.output.toStdString();

    // Relying-party hash, user present, backed up (caught only by the signature), counter.
    const std::pair<int, char> flips[] = {{5, 0x01}, {32, 0x01}, {32, 0x10}, {36, 0x01}};
    // With flags 0x1D, mask 0x01 gives 0x1C and mask 0x10 gives 0x0D. Byte 5 lies inside the
    // relying-party hash, and byte 36 is the counter's last, going from 0 to 1.
    for (const auto& [position, mask] : flips) {
        QByteArray tampered = ceremony.assertion.authenticatorData;
        tampered[position] = char(tampered.at(position) ^ mask);
        // The name carries the mask as well as the position because byte 32 is flipped twice:
        // flip32-1.json and flip32-16.json.
        const PeerResult result
            = verify(write(QStringLiteral("flip%1-%2.json").arg(position).arg(int(mask)), tampered));
        // Checked before the verdict, so that a verifier that never ran does not count as having
        // refused.
        ASSERT_TRUE(result.ran);
        EXPECT_FALSE(result.accepted) << "byte " << position << " " << result.output.toStdString();
        // Asks for the verifier's own refusal, so that a script ending in some other error does
        // not pass for one.
        EXPECT_TRUE(result.output.startsWith(QLatin1String("refused"))) << result.output.toStdString();
    }
}

TEST(PasskeyAuthenticatorPeers, Fido2ServerAcceptsRegistrationAndAssertion)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    // The import is tried only if the interpreter exists. execute() returns the exit code, or a
    // negative value if the process fails to start or crashes, so anything but 0 means the package
    // cannot be used.
    if (!QFileInfo::exists(python) || QProcess::execute(python, {"-c", "import fido2.server"}) != 0) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 with python3-fido2 is not installed";
    }
    // Deletes the case files when it goes out of scope, so it has to outlive every verifier run.
    QTemporaryDir dir;
    const QString script = QStringLiteral(QLT_SOURCE_DIR "/tests/shared/peers/webauthn_fido2.py");
    expectVerifierAcceptsOnlyTheUntouchedCeremony(
        [&](const QString& caseFile) {
            return runPeer(python, {script, caseFile}, dir.path());
        },
        dir);
}

TEST(PasskeyAuthenticatorPeers, SimpleWebAuthnAcceptsRegistrationAndAssertion)
{
    QString reason;
    const auto folder
        = WebAuthnPeers::simpleWebAuthnFolder(QStringLiteral(QLT_SOURCE_DIR), QStringLiteral(QLT_BINARY_DIR), &reason);
    // The folder is dereferenced in the lambda below, so the empty result has to leave the test
    // here, with the reason filled in by the call.
    if (!folder) {
        QLT_SKIP_OR_FAIL_IN_CI() << reason.toStdString();
    }
    QTemporaryDir dir;
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    expectVerifierAcceptsOnlyTheUntouchedCeremony(
        [&](const QString& caseFile) {
            return runPeer(node, {"webauthn_simple.mjs", caseFile}, *folder);
        },
        dir);
}

} // namespace
