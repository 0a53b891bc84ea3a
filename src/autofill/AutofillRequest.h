#pragma once

#include "autofill/CredentialProviderViewController.h"
#include "autofill/CredentialRequest.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

// One request document of the harness, in the role of the system's call on the extension: which
// entry point, and its arguments. Byte strings are standard base64. docs/architecture.md lists the
// keys.
struct AutofillRequest
{
    enum class EntryPoint
    {
        prepareCredentialList,
        prepareOneTimeCodeCredentialList,
        prepareInterfaceToProvideCredential,
        prepareInterfaceForPasskeyRegistration,
        provideCredentialWithoutUserInteraction,
    };

    EntryPoint entryPoint = EntryPoint::prepareCredentialList;
    QStringList serviceIdentifiers;
    std::optional<CredentialProviderViewController::PasskeyRequestParameters> requestParameters;
    CredentialRequest credentialRequest;
    // The system takes one-time-code credentials (default true).
    bool oneTimeCodeCredentials = true;

    // Throws AutofillHarnessException when the document is not a request.
    static AutofillRequest parse(const QByteArray& document);
    // Calls the entry point on the controller.
    void dispatch(CredentialProviderViewController& controller) const;
};
