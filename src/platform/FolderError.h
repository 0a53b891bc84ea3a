#pragma once

#include <QString>
#include <exception>
#include <string>

// Why the folders of this user cannot be found.
enum class FolderError
{
    noHome, // HOME is unset or not an absolute path, and a folder depends on it
};

QString folderErrorMessage(FolderError error);

class FolderException : public std::exception
{
public:
    explicit FolderException(FolderError error);
    FolderError error() const { return m_error; }
    QString message() const { return folderErrorMessage(m_error); }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    FolderError m_error;
    std::string m_what;
};
