#pragma once

#include "platform/QltError.h"

#include <QString>

// Why the folders of this user cannot be found.
enum class FolderError
{
    noHome, // HOME is unset or not an absolute path, and a folder depends on it
};

QString userMessage(FolderError error);

class FolderException : public QltError
{
public:
    explicit FolderException(FolderError error);
    FolderError error() const { return m_error; }

private:
    FolderError m_error;
};
