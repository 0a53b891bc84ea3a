/*
 * Builds the outcome values for passwords, codes and cancellations, and writes an outcome as the
 * harness's JSON line. The kind decides which fields line() reads, so a field that belongs to
 * another kind is left out of the output even if it is set. Passkey outcomes have no factory here;
 * the controller fills their fields directly.
 */
#include "autofill/AutofillOutcome.h"

#include "shared/JsonCoding.h"

AutofillOutcome AutofillOutcome::passwordCredential(const QString& user, const QString& password)
{
    AutofillOutcome outcome;
    outcome.kind = Kind::password;
    outcome.user = user;
    outcome.password = password;
    return outcome;
}

AutofillOutcome AutofillOutcome::oneTimeCodeCredential(const QString& code)
{
    AutofillOutcome outcome;
    outcome.kind = Kind::oneTimeCode;
    outcome.code = code;
    return outcome;
}

AutofillOutcome AutofillOutcome::cancellation(int code)
{
    AutofillOutcome outcome;
    // The kind keeps its default, cancelled, so the code is all that needs setting.
    outcome.errorCode = code;
    return outcome;
}

QByteArray AutofillOutcome::line() const
{
    // Raw bytes need not be valid text, so they go out as base64: the bytes 01 02 03 become
    // "AQID".
    const auto bytes = [](const QByteArray& data) { return Json::str(Json::base64(data)); };
    Json::Value value = Json::Value::object();
    switch (kind) {
    case Kind::cancelled:
        value = {{"outcome", "cancelled"}, {"domain", kErrorDomain}, {"code", errorCode}};
        break;
    case Kind::password:
        value = {{"outcome", "completed"}, {"kind", "password"}, {"user", Json::str(user)},
            {"password", Json::str(password)}};
        break;
    case Kind::oneTimeCode:
        value = {{"outcome", "completed"}, {"kind", "oneTimeCode"}, {"code", Json::str(code)}};
        break;
    case Kind::passkeyAssertion:
        value = {{"outcome", "completed"}, {"kind", "passkeyAssertion"}, {"userHandle", bytes(userHandle)},
            {"relyingParty", Json::str(relyingParty)}, {"signature", bytes(signature)},
            {"clientDataHash", bytes(clientDataHash)}, {"authenticatorData", bytes(authenticatorData)},
            {"credentialID", bytes(credentialID)}};
        break;
    case Kind::passkeyRegistration:
        value = {{"outcome", "completed"}, {"kind", "passkeyRegistration"}, {"relyingParty", Json::str(relyingParty)},
            {"clientDataHash", bytes(clientDataHash)}, {"credentialID", bytes(credentialID)},
            {"attestationObject", bytes(attestationObject)}};
        break;
    }
    return Json::dump(value);
}
