/*
 * Builds the byte strings a WebAuthn relying party checks. A registration nests them:
 * attestationObject() wraps registrationAuthenticatorData(), which ends with the key from
 * cosePublicKey(). An assertion has only the 37-byte prefix, which is signed together with the
 * client-data hash. Failures leave as PasskeyException, and no state is kept between calls.
 */
#include "shared/browser/PasskeyAuthenticator.h"

#include "platform/secrets/Crypto.h"
#include "shared/browser/CBOR.h"

namespace {

// The bits are UP 0x01, UV 0x04, BE 0x08, BS 0x10 and AT 0x40, which add up to 0x5D. AT announces
// the attested credential data, so an assertion, which has none, uses 0x1D.
constexpr char kFlagsRegistration = 0x5D; // UP, UV, BE, BS, AT
constexpr char kFlagsAssertion = 0x1D; // UP, UV, BE, BS
constexpr qsizetype kMaxCredentialIDLength = 0xffff;

QByteArray signCounter()
{
    // A counter that stays at zero tells the relying party that signatures are not counted.
    return QByteArray(4, '\0');
}

} // namespace

QString userMessage(PasskeyError error)
{
    switch (error) {
    case PasskeyError::unreadableKey:
        return QStringLiteral("패스키의 개인 키를 읽을 수 없어요.");
    case PasskeyError::signingFailed:
        return QStringLiteral("패스키로 서명하지 못했어요.");
    case PasskeyError::credentialIDTooLong:
        return QStringLiteral("패스키의 자격 증명 ID가 너무 길어요.");
    }
    return {};
}

namespace PasskeyAuthenticator {

const QUuid& authenticatorAAGUID()
{
    static const QUuid aaguid(QStringLiteral("3F1C9A7E-52B8-4D06-9E3A-7C21B5D84F60"));
    return aaguid;
}

QByteArray sha256(const QString& text)
{
    return Crypto::sha256(text.toUtf8());
}

QByteArray cosePublicKey(const Passkey& passkey)
{
    const auto point = Crypto::p256PublicKey(passkey.privateKey);
    if (!point) {
        throw PasskeyException(PasskeyError::unreadableKey);
    }
    // The 77 bytes are 1 for the map head, 6 for the three small pairs and 35 for each coordinate
    // pair: a label, a two-byte head and 32 bytes.
    return CBOR::map({
                         {CBOR::integer(1), CBOR::integer(2)},
                         {CBOR::integer(3), CBOR::integer(-7)},
                         {CBOR::integer(-1), CBOR::integer(1)},
                         {CBOR::integer(-2), CBOR::bytes(point->left(32))},
                         {CBOR::integer(-3), CBOR::bytes(point->right(32))},
                     })
        .encoded();
}

QByteArray registrationAuthenticatorData(const Passkey& passkey)
{
    const QByteArray coseKey = cosePublicKey(passkey);
    const qsizetype idLength = passkey.credentialID.size();
    if (idLength > kMaxCredentialIDLength) {
        throw PasskeyException(PasskeyError::credentialIDTooLong);
    }
    QByteArray data = sha256(passkey.rpID);
    data.append(kFlagsRegistration);
    data += signCounter();
    data += authenticatorAAGUID().toRfc4122();
    // The length is big-endian, as WebAuthn requires: 300 is written as 0x01 0x2C.
    data.append(char((idLength >> 8) & 0xff));
    data.append(char(idLength & 0xff));
    data += passkey.credentialID;
    data += coseKey;
    return data;
}

QByteArray attestationObject(const Passkey& passkey)
{
    return CBOR::map({
                         {CBOR::text(QStringLiteral("fmt")), CBOR::text(QStringLiteral("none"))},
                         {CBOR::text(QStringLiteral("attStmt")), CBOR::map({})},
                         {CBOR::text(QStringLiteral("authData")), CBOR::bytes(registrationAuthenticatorData(passkey))},
                     })
        .encoded();
}

AssertionSignature signAssertion(const Passkey& passkey, const QByteArray& clientDataHash)
{
    QByteArray data = sha256(passkey.rpID);
    data.append(kFlagsAssertion);
    data += signCounter();
    // The public key is derived only as a test, so that an unreadable key is reported as such and
    // not as a failed signature.
    if (!Crypto::p256PublicKey(passkey.privateKey)) {
        throw PasskeyException(PasskeyError::unreadableKey);
    }
    const auto signature = Crypto::p256SignSha256(passkey.privateKey, data + clientDataHash);
    if (!signature) {
        throw PasskeyException(PasskeyError::signingFailed);
    }
    // The relying party verifies over exactly these bytes, so the data must be handed on
    // unchanged.
    return {data, *signature};
}

} // namespace PasskeyAuthenticator
