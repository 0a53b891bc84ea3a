// registerPasskey: the new credential goes to the queue the main application takes in, and into
// "autofill.bin" so the extension can offer it at once.
#include "autofill/AutofillExtensionContext.h"
#include "autofill/CredentialProviderViewController.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/secrets/Crypto.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/PasskeyAuthenticator.h"

namespace {

constexpr qsizetype kCredentialIDLength = 16;

} // namespace

void CredentialProviderViewController::registerPasskey()
{
    if (!m_model.registration) {
        m_context.cancelRequest(AutofillOutcome::kUserCanceled);
        return;
    }
    const AutofillModel::Registration registration = *m_model.registration;
    const auto privateKey = Crypto::p256GeneratePrivateKey();
    if (!privateKey) {
        m_context.cancelRequest(AutofillOutcome::kUserCanceled);
        return;
    }
    const Passkey passkey {registration.rp, registration.user, registration.handle,
        Crypto::randomBytes(kCredentialIDLength), *privateKey, m_platform.clock.now()};
    QByteArray attestation;
    try {
        attestation = PasskeyAuthenticator::attestationObject(passkey);
    } catch (const PasskeyException&) {
        m_context.cancelRequest(AutofillOutcome::kUserCanceled);
        return;
    }

    std::optional<QUuid> targetID;
    for (const AutofillShared::Entry& entry : m_model.entries()) {
        if (entry.username == registration.user && AutofillShared::entryMatchesHost(entry, registration.rp)) {
            targetID = entry.id;
            break;
        }
    }

    // The queue is the passkey's way into the vault: without it written, the relying party must not
    // keep a credential whose key nobody holds. A queue that cannot be read is left untouched.
    if (!AutofillShared::appendNewPasskeys(
            m_platform.groupFolder, m_platform.sharedKeychain, {AutofillShared::NewPasskey {passkey, targetID}})) {
        m_context.cancelRequest(AutofillOutcome::kUserCanceled);
        return;
    }
    // The fill file is a convenience until the main application publishes again: a failure here
    // does not undo the registration.
    AutofillShared::changeEntries(
        m_platform.groupFolder, m_platform.sharedKeychain, [&](QList<AutofillShared::Entry>& entries) {
            if (targetID) {
                for (AutofillShared::Entry& entry : entries) {
                    if (entry.id == *targetID) {
                        entry.passkeys.append(passkey);
                        return;
                    }
                }
            }
            entries.append(AutofillShared::Entry {QUuid::createUuid(), registration.rp, registration.user, QString(),
                QString(), {QStringLiteral("https://") + registration.rp}, QString(), {passkey}});
        });

    AutofillOutcome outcome;
    outcome.kind = AutofillOutcome::Kind::passkeyRegistration;
    outcome.relyingParty = registration.rp;
    outcome.clientDataHash = registration.hash;
    outcome.credentialID = passkey.credentialID;
    outcome.attestationObject = attestation;
    m_context.complete(outcome);
}
