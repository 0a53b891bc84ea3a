#pragma once

#include "platform/QltError.h"

#include <QString>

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

class BackupException : public QltError
{
public:
    explicit BackupException(BackupError error);

    BackupError error() const { return m_error; }

private:
    BackupError m_error;
};
