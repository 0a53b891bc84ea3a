/*
 * Reads a JSON request under a size limit, checks it into an AutofillRequest and replays it as one
 * call on the controller. The order is readDocument, parse, dispatch: parse reads the arguments
 * that the named entry point takes, and dispatch passes on those same fields. Bad input ends in an
 * AutofillHarnessException. An absent optional key gives an empty value or the default, while a
 * key that is read and has the wrong type is an error naming that key.
 */
#include "autofill/AutofillRequest.h"

#include "autofill/AutofillHarnessError.h"
#include "shared/JsonCoding.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Json::Value;

[[noreturn]] void badField(const char* key)
{
    throw AutofillHarnessException(AutofillHarnessError::badField, QString::fromLatin1(key));
}

QString optionalString(const Value& object, const char* key)
{
    if (!object.contains(key)) {
        return {};
    }
    const auto text = Json::string(object, key);
    if (!text) {
        badField(key);
    }
    return *text;
}

QByteArray optionalBytes(const Value& object, const char* key)
{
    if (!object.contains(key)) {
        return {};
    }
    const auto bytes = Json::bytes(object, key);
    if (!bytes) {
        badField(key);
    }
    return *bytes;
}

// The reference points into the caller's JSON value and must not outlive it; parse keeps that
// value in a local until the fields have been copied out.
const Value& requiredObject(const Value& object, const char* key)
{
    if (!object.contains(key) || !object.at(key).is_object()) {
        badField(key);
    }
    return object.at(key);
}

// Plain texts, or objects with the text under "identifier" (and a "type" the extension ignores).
QStringList readServiceIdentifiers(const Value& request)
{
    const char* key = "serviceIdentifiers";
    if (!request.contains(key) || !request.at(key).is_array()) {
        badField(key);
    }
    QStringList identifiers;
    // Both forms may be mixed in one array: ["one", {"identifier": "two"}] gives "one", "two" in
    // that order. One bad element rejects the whole request.
    for (const Value& element : request.at(key)) {
        if (element.is_string()) {
            identifiers.append(Json::qstr(element.get<std::string>()));
        } else if (element.is_object() && Json::string(element, "identifier")) {
            identifiers.append(*Json::string(element, "identifier"));
        } else {
            badField(key);
        }
    }
    return identifiers;
}

CredentialProviderViewController::PasskeyRequestParameters readRequestParameters(const Value& object)
{
    CredentialProviderViewController::PasskeyRequestParameters parameters;
    parameters.relyingPartyIdentifier = optionalString(object, "relyingPartyIdentifier");
    parameters.clientDataHash = optionalBytes(object, "clientDataHash");
    if (object.contains("allowedCredentials")) {
        if (!object.at("allowedCredentials").is_array()) {
            badField("allowedCredentials");
        }
        for (const Value& id : object.at("allowedCredentials")) {
            const auto bytes = id.is_string() ? Json::fromBase64(id.get<std::string>()) : std::nullopt;
            if (!bytes) {
                badField("allowedCredentials");
            }
            parameters.allowedCredentials.append(*bytes);
        }
    }
    return parameters;
}

CredentialRequest readCredentialRequest(const Value& object)
{
    CredentialRequest request;
    const QString type = optionalString(object, "type");
    // A missing type means password, as does an empty one; other spellings, "Password" included,
    // are refused.
    if (type == u"password" || type.isEmpty()) {
        request.type = CredentialRequest::Type::password;
    } else if (type == u"oneTimeCode") {
        request.type = CredentialRequest::Type::oneTimeCode;
    } else if (type == u"passkey") {
        request.type = CredentialRequest::Type::passkey;
    } else {
        badField("type");
    }
    // The identity object itself must be there, but its fields are read as optional, so an empty
    // object is accepted.
    const Value& identity = requiredObject(object, "credentialIdentity");
    request.identity.serviceIdentifier = optionalString(identity, "serviceIdentifier");
    request.identity.user = optionalString(identity, "user");
    request.identity.recordIdentifier = optionalString(identity, "recordIdentifier");
    request.identity.relyingPartyIdentifier = optionalString(identity, "relyingPartyIdentifier");
    request.identity.userName = optionalString(identity, "userName");
    request.identity.credentialID = optionalBytes(identity, "credentialID");
    request.identity.userHandle = optionalBytes(identity, "userHandle");
    request.clientDataHash = optionalBytes(object, "clientDataHash");
    // Without this key no algorithm is added here, and the controller cancels a passkey
    // registration whose list lacks kES256.
    if (object.contains("supportedAlgorithms")) {
        if (!object.at("supportedAlgorithms").is_array()) {
            badField("supportedAlgorithms");
        }
        for (const Value& algorithm : object.at("supportedAlgorithms")) {
            const auto identifier = Json::integer(algorithm);
            if (!identifier) {
                badField("supportedAlgorithms");
            }
            request.supportedAlgorithms.append(*identifier);
        }
    }
    return request;
}

} // namespace

QByteArray AutofillRequest::readDocument(QIODevice& device)
{
    QByteArray document;
    // The limit is found by asking for one byte more than is allowed. With exactly 1048576 bytes
    // the loop runs again, asks for 1 byte, gets 0 and returns the document; with 1048577 the size
    // passes the limit, the loop ends and the throw below is reached.
    while (document.size() <= kMaxDocumentBytes) {
        const qsizetype before = document.size();
        // The buffer is grown to its full size first so that read can write behind the bytes
        // already held, then cut back to what came. If the first read gives 300000 bytes, the
        // second starts at offset 300000 and asks for up to 748577.
        document.resize(kMaxDocumentBytes + 1);
        const qint64 read = device.read(document.data() + before, document.size() - before);
        // A failed read returns -1; the max keeps that from cutting into the bytes already held.
        document.resize(before + qsizetype(std::max<qint64>(read, 0)));
        if (read < 0) {
            throw AutofillHarnessException(AutofillHarnessError::unreadableRequest);
        }
        if (read == 0) {
            return document;
        }
    }
    throw AutofillHarnessException(AutofillHarnessError::requestTooLarge);
}

AutofillRequest AutofillRequest::parse(const QByteArray& document)
{
    const auto parsed = Json::parse(document);
    if (!parsed || !parsed->is_object()) {
        throw AutofillHarnessException(AutofillHarnessError::unreadableRequest);
    }
    const Value& object = *parsed;
    static const std::array<std::pair<const char*, EntryPoint>, 5> kNames {{
        {"prepareCredentialList", EntryPoint::prepareCredentialList},
        {"prepareOneTimeCodeCredentialList", EntryPoint::prepareOneTimeCodeCredentialList},
        {"prepareInterfaceToProvideCredential", EntryPoint::prepareInterfaceToProvideCredential},
        {"prepareInterfaceForPasskeyRegistration", EntryPoint::prepareInterfaceForPasskeyRegistration},
        {"provideCredentialWithoutUserInteraction", EntryPoint::provideCredentialWithoutUserInteraction},
    }};
    // A missing entryPoint gives an empty name, which matches no table entry and is reported as
    // unknownEntryPoint, not badField.
    const QString name = optionalString(object, "entryPoint");
    const auto known = std::find_if(
        kNames.begin(), kNames.end(), [&name](const auto& entry) { return name == QLatin1String(entry.first); });
    if (known == kNames.end()) {
        throw AutofillHarnessException(AutofillHarnessError::unknownEntryPoint, name);
    }
    AutofillRequest request;
    request.entryPoint = known->second;
    if (object.contains("oneTimeCodeCredentials")) {
        const auto flag = Json::boolean(object, "oneTimeCodeCredentials");
        if (!flag) {
            badField("oneTimeCodeCredentials");
        }
        request.oneTimeCodeCredentials = *flag;
    }
    // Keys that the chosen entry point does not use are not looked at, so a malformed
    // credentialRequest does not make a list request fail.
    switch (request.entryPoint) {
    case EntryPoint::prepareCredentialList:
        request.serviceIdentifiers = readServiceIdentifiers(object);
        if (object.contains("requestParameters")) {
            request.requestParameters = readRequestParameters(requiredObject(object, "requestParameters"));
        }
        break;
    case EntryPoint::prepareOneTimeCodeCredentialList:
        request.serviceIdentifiers = readServiceIdentifiers(object);
        break;
    // The three remaining entry points each take a single credential request. A new enumerator
    // would land here too.
    default:
        request.credentialRequest = readCredentialRequest(requiredObject(object, "credentialRequest"));
        break;
    }
    return request;
}

void AutofillRequest::dispatch(CredentialProviderViewController& controller) const
{
    switch (entryPoint) {
    case EntryPoint::prepareCredentialList:
        // Whether the document had a requestParameters object picks the overload: with it the
        // controller also sets up a passkey request.
        if (requestParameters) {
            controller.prepareCredentialList(serviceIdentifiers, *requestParameters);
        } else {
            controller.prepareCredentialList(serviceIdentifiers);
        }
        break;
    case EntryPoint::prepareOneTimeCodeCredentialList:
        controller.prepareOneTimeCodeCredentialList(serviceIdentifiers);
        break;
    case EntryPoint::prepareInterfaceToProvideCredential:
        controller.prepareInterfaceToProvideCredential(credentialRequest);
        break;
    case EntryPoint::prepareInterfaceForPasskeyRegistration:
        controller.prepareInterfaceForPasskeyRegistration(credentialRequest);
        break;
    case EntryPoint::provideCredentialWithoutUserInteraction:
        controller.provideCredentialWithoutUserInteraction(credentialRequest);
        break;
    }
}
