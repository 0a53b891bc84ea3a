#pragma once

#include "platform/QltError.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <exception>

// The authenticator of the AutoFill extension: the bytes it hands back for WebAuthn registrations
// ("none" attestation) and assertions, made from a stored passkey and a client-data hash.
enum class PasskeyError
{
    unreadableKey,
    signingFailed,
    credentialIDTooLong
};

QString userMessage(PasskeyError error);

class PasskeyException : public QltError
{
public:
    explicit PasskeyException(PasskeyError error)
        : QltError("PasskeyError", int(error), userMessage(error))
        , m_error(error)
    { }
    PasskeyError error() const { return m_error; }

private:
    PasskeyError m_error;
};

struct AssertionSignature
{
    QByteArray authenticatorData; // 37 bytes
    QByteArray signature; // DER

    friend bool operator==(const AssertionSignature&, const AssertionSignature&) = default;
};

namespace PasskeyAuthenticator {

// Our identifier in every attested credential.
const QUuid& authenticatorAAGUID();

// SHA-256 of the text's UTF-8 bytes (the relying-party identifier hash).
QByteArray sha256(const QString& text);

// The COSE_Key of the passkey's public key: EC2, ES256, P-256, x, y (77 bytes).
// Throws PasskeyException when the private key is not a P-256 scalar.
QByteArray cosePublicKey(const Passkey& passkey);

// The authenticator data of a registration: rpID hash, flags 0x5D, counter 0, AAGUID, credential id
// with its length, COSE key. Throws PasskeyException like cosePublicKey, and for a credential id
// longer than its two-byte length field.
QByteArray registrationAuthenticatorData(const Passkey& passkey);

// {"fmt": "none", "attStmt": {}, "authData": registration authenticator data}.
QByteArray attestationObject(const Passkey& passkey);

// The 37 bytes of assertion authenticator data (rpID hash, flags 0x1D, counter 0) and an ES256
// signature over them followed by the client-data hash. Throws PasskeyException.
AssertionSignature signAssertion(const Passkey& passkey, const QByteArray& clientDataHash);

} // namespace PasskeyAuthenticator
