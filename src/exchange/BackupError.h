#pragma once

#include <QString>
#include <stdexcept>

// Failures of writing or reading a backup file.
enum class BackupError
{
    cannotSeal, // the stored key cannot seal
    cannotWrite, // the file could not be written into the backup folder
    cannotRead, // the newest backup could not be read
    cannotOpen, // not sealed under this machine's key, or changed since
    damaged, // opened, but not a backup document
};

QString userMessage(BackupError error);

// what() is the user message in UTF-8.
class BackupException : public std::runtime_error
{
public:
    explicit BackupException(BackupError error);

    BackupError error() const { return m_error; }
    QString message() const { return userMessage(m_error); }

private:
    BackupError m_error;
};
