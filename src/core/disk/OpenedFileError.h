#pragma once

#include "platform/QltError.h"

#include <QString>
#include <exception>
#include <string>

// Failures of writing an opened attachment's copy on this machine.
enum class OpenedFileError
{
    unsafeFolder, // the folder of opened files is not a private folder of this user
    cannotWrite, // the copy could not be written
    storeLocked, // the store was locked while the body was being fetched
};

QString userMessage(OpenedFileError error);

// `what()` is the Korean user message.
class OpenedFileException : public QltError
{
public:
    explicit OpenedFileException(OpenedFileError error);

    OpenedFileError error() const { return m_error; }

private:
    OpenedFileError m_error;
};
