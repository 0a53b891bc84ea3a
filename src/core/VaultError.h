#pragma once

#include "platform/QltError.h"

#include <QString>
#include <exception>
#include <string>

// Failures of the store's own operations.
enum class VaultError
{
    missingFile, // an attachment's body or key cannot be found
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
