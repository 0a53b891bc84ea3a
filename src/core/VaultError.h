#pragma once

#include <QString>
#include <exception>
#include <string>

// Failures of the store's own operations.
enum class VaultError
{
    missingFile, // an attachment's body or key cannot be found
};

QString message(VaultError error);

// Thrown by store operations that fail; `what()` is the Korean user message.
class VaultException : public std::exception
{
public:
    explicit VaultException(VaultError error);

    VaultError error() const { return m_error; }
    QString message() const { return ::message(m_error); }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    VaultError m_error;
    std::string m_what;
};
