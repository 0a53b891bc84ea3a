#pragma once

#include "autofill/CredentialProviderViewController.h"
#include "autofill/CredentialRequest.h"

#include <QByteArray>
#include <QIODevice>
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

    // A request document is at most this long; a real one is a few kilobytes.
    static constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;

    // The whole document from `device` up to its end, reading at most kMaxDocumentBytes + 1 bytes:
    // throws AutofillHarnessException (requestTooLarge) past the limit, unreadableRequest on an error.
    static QByteArray readDocument(QIODevice& device);
    // Throws AutofillHarnessException when the document is not a request.
    static AutofillRequest parse(const QByteArray& document);
    // Calls the entry point on the controller.
    void dispatch(CredentialProviderViewController& controller) const;
};
