#pragma once

#include <QByteArray>
#include <QString>

// How one AutoFill request ended: a credential handed back, or a cancellation with an error of the
// domain "ASExtensionErrorDomain". `line()` is the one line the request harness prints for it.
struct AutofillOutcome
{
    enum class Kind
    {
        password,
        oneTimeCode,
        passkeyAssertion,
        passkeyRegistration,
        cancelled,
    };

    // Cancellation codes.
    static constexpr int kUserCanceled = 1;
    static constexpr int kUserInteractionRequired = 100;
    static constexpr const char* kErrorDomain = "ASExtensionErrorDomain";

    Kind kind = Kind::cancelled;
    QString user; // password
    QString password; // password
    QString code; // one-time code
    QString relyingParty; // passkeys
    QByteArray userHandle; // assertion
    QByteArray signature; // assertion
    QByteArray clientDataHash; // passkeys
    QByteArray authenticatorData; // assertion
    QByteArray credentialID; // passkeys
    QByteArray attestationObject; // registration
    int errorCode = 0; // cancelled

    friend bool operator==(const AutofillOutcome&, const AutofillOutcome&) = default;

    static AutofillOutcome passwordCredential(const QString& user, const QString& password);
    static AutofillOutcome oneTimeCodeCredential(const QString& code);
    static AutofillOutcome cancellation(int code);

    // One JSON object on one line, byte strings in standard base64, e.g.
    // {"outcome":"completed","kind":"password","user":"ann","password":"pw"} or
    // {"outcome":"cancelled","domain":"ASExtensionErrorDomain","code":1}.
    QByteArray line() const;
};
