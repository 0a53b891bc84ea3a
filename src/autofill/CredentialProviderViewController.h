#pragma once

#ifndef Q_MOC_RUN
#include "autofill/CredentialRequest.h"
#include "shared/browser/AutofillModel.h"
#endif

#include <QObject>
#include <QStringList>
#include <functional>

class AutofillExtensionContext;
class Pasteboard;
struct Platform;

// The extension's answer to one AutoFill request. The request harness calls exactly one entry point;
// a request that needs the user shows the chooser (`showInterface`), whose actions come back to
// fill, usePasskey, registerPasskey or cancelRequest. Every path ends on the extension context.
class CredentialProviderViewController : public QObject
{
    Q_OBJECT

public:
    // The request parameters of a passkey list request.
    struct PasskeyRequestParameters
    {
        QString relyingPartyIdentifier;
        QByteArray clientDataHash;
        QList<QByteArray> allowedCredentials;
    };

    // `oneTimeCodeCredentials`: the system can take one-time-code credentials (on the original
    // platform, version 15 or later). The layers, the pasteboard and the context must outlive this.
    CredentialProviderViewController(
        Platform& platform, Pasteboard& pasteboard, AutofillExtensionContext& context, bool oneTimeCodeCredentials);

    AutofillModel& model() { return m_model; }
    AutofillExtensionContext& extensionContext() { return m_context; }
    const Platform& platform() const { return m_platform; }
    // Called when a request needs the chooser; the host sets it before the entry point.
    std::function<void()> onShowInterface;

    // Entry points.
    void prepareCredentialList(const QStringList& serviceIdentifiers);
    void prepareCredentialList(const QStringList& serviceIdentifiers, const PasskeyRequestParameters& parameters);
    void prepareOneTimeCodeCredentialList(const QStringList& serviceIdentifiers);
    void prepareInterfaceToProvideCredential(const CredentialRequest& request);
    void prepareInterfaceForPasskeyRegistration(const CredentialRequest& request);
    void provideCredentialWithoutUserInteraction(const CredentialRequest& request);

    // The chooser's actions.
    void fill(const AutofillShared::Entry& entry);
    void usePasskey(const AutofillShared::Entry& entry, const Passkey& passkey);
    void registerPasskey();
    void cancelRequest();

private:
    void showInterface();
    // The current code of the entry without spaces, or nothing.
    std::optional<QString> currentCode(const AutofillShared::Entry& entry) const;
    void copyCodeIfAllowed(const AutofillShared::Entry& entry);
    // Completes with an assertion; false when signing failed and nothing was completed.
    bool completeAssertion(const Passkey& passkey, const QByteArray& clientDataHash);

    Platform& m_platform;
    Pasteboard& m_pasteboard;
    AutofillExtensionContext& m_context;
    bool m_oneTimeCodeCredentials;
    AutofillModel m_model;
};
