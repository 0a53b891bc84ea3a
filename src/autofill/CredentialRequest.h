#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// A credential request the system hands to the extension: the stored identity the user picked (a
// password, one-time-code or passkey identity) and, for passkeys, the client-data hash and the
// algorithms the relying party accepts.
struct CredentialRequest
{
    enum class Type
    {
        password,
        oneTimeCode,
        passkey,
    };

    // A stored identity as the main application published it ("credential-identities.json").
    struct Identity
    {
        QString serviceIdentifier; // the host, or the relying party of a passkey
        QString user; // user name, or the label of a one-time code
        QString recordIdentifier; // the entry's id as upper-case UUID text; may be empty
        // Passkey identities only.
        QString relyingPartyIdentifier;
        QString userName;
        QByteArray credentialID;
        QByteArray userHandle;

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    // COSE algorithm identifier of ES256.
    static constexpr qint64 kES256 = -7;

    Type type = Type::password;
    Identity identity;
    QByteArray clientDataHash; // passkeys
    QList<qint64> supportedAlgorithms; // registrations

    friend bool operator==(const CredentialRequest&, const CredentialRequest&) = default;
};
