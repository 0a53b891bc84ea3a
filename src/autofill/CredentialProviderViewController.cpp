/*
 * Answers credential requests, either at once or after the user has chosen. The prepare methods
 * store what was asked in m_model and then call onShowInterface; the choice comes back later
 * through fill, usePasskey or cancelRequest, which read codeMode and passkeyRequest from that
 * model, so it must be filled before the interface is shown.
 * provideCredentialWithoutUserInteraction skips the interface and works from the stored entries.
 * Both ways end in m_context, with a completed outcome or a cancellation code.
 */
#include "autofill/CredentialProviderViewController.h"

#include "autofill/AutofillExtensionContext.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/PasskeyAuthenticator.h"
#include "shared/items/Otp.h"

namespace {

QStringList hostsOf(const QStringList& serviceIdentifiers)
{
    QStringList hosts;
    for (const QString& identifier : serviceIdentifiers) {
        hosts.append(AutofillShared::normalizedHost(identifier));
    }
    return hosts;
}

bool isPasskeyRequest(const CredentialRequest& request)
{
    return request.type == CredentialRequest::Type::passkey;
}

} // namespace

CredentialProviderViewController::CredentialProviderViewController(
    Platform& platform, Pasteboard& pasteboard, AutofillExtensionContext& context, bool oneTimeCodeCredentials)
    : m_platform(platform)
    , m_pasteboard(pasteboard)
    , m_context(context)
    , m_oneTimeCodeCredentials(oneTimeCodeCredentials)
{ }

void CredentialProviderViewController::prepareCredentialList(const QStringList& serviceIdentifiers)
{
    m_model.domains = hostsOf(serviceIdentifiers);
    showInterface();
}

void CredentialProviderViewController::prepareCredentialList(
    const QStringList& serviceIdentifiers, const PasskeyRequestParameters& parameters)
{
    m_model.domains = hostsOf(serviceIdentifiers);
    m_model.domains.append(parameters.relyingPartyIdentifier); // as the relying party wrote it
    // The set drops repeated IDs; a request without allowed credentials gives an empty set.
    QSet<QByteArray> allowed(parameters.allowedCredentials.begin(), parameters.allowedCredentials.end());
    m_model.passkeyRequest = AutofillModel::PasskeyRequest {
        parameters.relyingPartyIdentifier, parameters.clientDataHash, std::move(allowed)};
    showInterface();
}

void CredentialProviderViewController::prepareOneTimeCodeCredentialList(const QStringList& serviceIdentifiers)
{
    m_model.domains = hostsOf(serviceIdentifiers);
    m_model.codeMode = true;
    showInterface();
}

void CredentialProviderViewController::prepareInterfaceToProvideCredential(const CredentialRequest& request)
{
    // With one-time codes switched off, such a request matches neither branch and goes on to the
    // record preselection below, with codeMode left as it was.
    if (m_oneTimeCodeCredentials && request.type == CredentialRequest::Type::oneTimeCode) {
        m_model.codeMode = true;
    } else if (isPasskeyRequest(request)) {
        const CredentialRequest::Identity& identity = request.identity;
        // The request names one credential, so the allowed set holds just that ID. This branch
        // returns early because a passkey is preselected by its credential ID, not by the record.
        m_model.passkeyRequest = AutofillModel::PasskeyRequest {
            identity.relyingPartyIdentifier, request.clientDataHash, {identity.credentialID}};
        m_model.preselectPasskey = identity.credentialID;
        showInterface();
        return;
    }
    m_model.preselect = Json::parseUuid(request.identity.recordIdentifier);
    showInterface();
}

void CredentialProviderViewController::prepareInterfaceForPasskeyRegistration(const CredentialRequest& request)
{
    // Registration needs a passkey request that accepts ES256; otherwise it is cancelled before
    // any interface appears.
    if (!isPasskeyRequest(request) || !request.supportedAlgorithms.contains(CredentialRequest::kES256)) {
        m_context.cancelRequest(AutofillOutcome::kUserCanceled);
        return;
    }
    const CredentialRequest::Identity& identity = request.identity;
    m_model.registration = AutofillModel::Registration {
        identity.relyingPartyIdentifier, identity.userName, identity.userHandle, request.clientDataHash};
    showInterface();
}

// Nothing is shown on this path: whatever cannot be answered silently ends with
// kUserInteractionRequired, unlike the kUserCanceled used elsewhere in this class.
void CredentialProviderViewController::provideCredentialWithoutUserInteraction(const CredentialRequest& request)
{
    const bool open
        = SharedDefaults::isUnlockedForFill(m_platform.sharedDefaults, m_platform.clock, m_platform.groupFolder);
    // While filling is locked the entries are not loaded at all. The empty list then leads to the
    // same answer as an unknown record.
    const QList<AutofillShared::Entry> entries = open
        ? AutofillShared::loadEntries(m_platform.groupFolder, m_platform.sharedKeychain)
        : QList<AutofillShared::Entry>();
    const QString& record = request.identity.recordIdentifier;
    // The comparison is on text, so the identifier must be written exactly as Json::uuidText
    // writes it.
    const auto found = std::find_if(entries.begin(), entries.end(),
        [&record](const AutofillShared::Entry& entry) { return Json::uuidText(entry.id) == record; });
    if (record.isEmpty() || found == entries.end()) {
        m_context.cancelRequest(AutofillOutcome::kUserInteractionRequired);
        return;
    }
    const AutofillShared::Entry& entry = *found;
    if (m_oneTimeCodeCredentials && request.type == CredentialRequest::Type::oneTimeCode) {
        if (const auto code = currentCode(entry)) {
            m_context.complete(AutofillOutcome::oneTimeCodeCredential(*code));
        } else {
            m_context.cancelRequest(AutofillOutcome::kUserInteractionRequired);
        }
        return;
    }
    if (isPasskeyRequest(request)) {
        for (const Passkey& passkey : entry.passkeys) {
            if (passkey.credentialID == request.identity.credentialID) {
                if (completeAssertion(passkey, request.clientDataHash)) {
                    return;
                }
                // No other passkey is tried after a failed signature. The request is still
                // unanswered at this point, so control goes on to the password check.
                break;
            }
        }
    }
    if (!entry.password.isEmpty()) {
        // fill branches on codeMode, so it is cleared to make sure the password is handed back and
        // not a code.
        m_model.codeMode = false;
        fill(entry);
        return;
    }
    m_context.cancelRequest(AutofillOutcome::kUserInteractionRequired);
}

void CredentialProviderViewController::fill(const AutofillShared::Entry& entry)
{
    if (m_model.codeMode) {
        const auto code = m_oneTimeCodeCredentials ? currentCode(entry) : std::nullopt;
        if (code) {
            m_context.complete(AutofillOutcome::oneTimeCodeCredential(*code));
        } else {
            m_context.cancelRequest(AutofillOutcome::kUserCanceled);
        }
        return;
    }
    // The copy comes before complete, so the code is already on the pasteboard when the context
    // learns that the request has ended.
    copyCodeIfAllowed(entry);
    m_context.complete(AutofillOutcome::passwordCredential(entry.username, entry.password));
}

void CredentialProviderViewController::usePasskey(const AutofillShared::Entry&, const Passkey& passkey)
{
    // completeAssertion has already answered the request when it returns true, so cancelling just
    // on failure gives one answer per call. The null check must come first, as the hash is read
    // through the optional.
    if (!m_model.passkeyRequest || !completeAssertion(passkey, m_model.passkeyRequest->hash)) {
        m_context.cancelRequest(AutofillOutcome::kUserCanceled);
    }
}

void CredentialProviderViewController::cancelRequest()
{
    m_context.cancelRequest(AutofillOutcome::kUserCanceled);
}

void CredentialProviderViewController::showInterface()
{
    // Without a callback the call does nothing more, but the model stays filled for whoever reads
    // it.
    if (onShowInterface) {
        onShowInterface();
    }
}

std::optional<QString> CredentialProviderViewController::currentCode(const AutofillShared::Entry& entry) const
{
    const auto code = totpCode(entry.totp, m_platform.clock.now());
    if (!code) {
        return std::nullopt;
    }
    // Spaces are removed so that the code can be entered as it is: "123 456" becomes "123456".
    return QString(code->code).remove(QLatin1Char(' '));
}

void CredentialProviderViewController::copyCodeIfAllowed(const AutofillShared::Entry& entry)
{
    // Only a stored false turns the copy off: the extension registers no defaults.
    const auto stored = m_platform.sharedDefaults.value(SharedDefaults::Keys::copyOTP);
    // The type is tested before the value because QVariant::toBool also turns the string "false"
    // and the number 0 into false; here such values leave the copy on.
    if (stored && stored->typeId() == QMetaType::Bool && !stored->toBool()) {
        return;
    }
    // The pasteboard is cleared only once there is a code to put in, so an entry without one
    // leaves the user's contents alone.
    if (const auto code = currentCode(entry)) {
        m_pasteboard.clearContents();
        m_pasteboard.setSecretText(*code);
    }
}

// On a signing failure it returns false without touching the context, which leaves the caller to
// choose the fallback or the cancellation code. True means the request has been completed and must
// not be answered again.
bool CredentialProviderViewController::completeAssertion(const Passkey& passkey, const QByteArray& clientDataHash)
{
    AssertionSignature signed_;
    try {
        signed_ = PasskeyAuthenticator::signAssertion(passkey, clientDataHash);
    } catch (const PasskeyException&) {
        return false;
    }
    AutofillOutcome outcome;
    outcome.kind = AutofillOutcome::Kind::passkeyAssertion;
    outcome.userHandle = passkey.userHandle;
    outcome.relyingParty = passkey.rpID;
    outcome.signature = signed_.signature;
    outcome.clientDataHash = clientDataHash;
    outcome.authenticatorData = signed_.authenticatorData;
    outcome.credentialID = passkey.credentialID;
    m_context.complete(outcome);
    return true;
}
