#pragma once

#include "platform/QltError.h"

#include <QString>
#include <exception>
#include <string>

// Failures of building or opening cloud records on this machine.
enum class CloudRecordError
{
    cannotEncode, // an item could not be written as JSON
    cannotSeal, // an attachment body could not be sealed
    cannotWriteFile, // the temporary file of a body could not be written
    cannotReadFile, // a downloaded body could not be read
    damagedFile, // a downloaded body does not open under its key
};

QString userMessage(CloudRecordError error);

class CloudRecordException : public QltError
{
public:
    explicit CloudRecordException(CloudRecordError error);

    CloudRecordError error() const { return m_error; }

private:
    CloudRecordError m_error;
};
