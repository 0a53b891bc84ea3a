#pragma once

#include "platform/QltError.h"

#include <QString>
#include <stdexcept>

// Faults of a zip archive as the user sees them.
enum class ZipError
{
    bad,
    missing,
    tooLarge // past a limit no real export reaches (entries, compression ratio, export.data)
};

QString userMessage(ZipError error);

// Thrown by the zip reader; what() is the user message in UTF-8.
class ZipException : public QltError
{
public:
    explicit ZipException(ZipError error);

    ZipError error() const { return m_error; }

private:
    ZipError m_error;
};
