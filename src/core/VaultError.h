#pragma once

#include "platform/QltError.h"

#include <QString>
#include <exception>
#include <string>

// Failures of the store's own operations.
enum class VaultError
{
    missingFile, // an attachment's body or key cannot be found
    notWritten, // a change could not be written to disk (a full disk): it was not made
    damagedOutbox, // the file of waiting changes did not open whole; %1 is where it was kept
    lostAttachment, // the waiting body of an attachment is gone; %1 names the file
};

QString userMessage(VaultError error);

// Thrown by store operations that fail; `what()` is the Korean user message.
class VaultException : public QltError
{
public:
    explicit VaultException(VaultError error);

    VaultError error() const { return m_error; }

private:
    VaultError m_error;
};
