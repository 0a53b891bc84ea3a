#pragma once

#include "platform/QltError.h"

#include <QString>
#include <stdexcept>

// The import sheet's refusal of a file it cannot read.
enum class ImportError
{
    unsupported,
    unreadable, // the file cannot be opened or read, or a ".csv" file is not UTF-8 text
    tooLarge // past a limit no real export reaches (file size, rows, one field's length)
};

QString userMessage(ImportError error);

// Thrown by the import sheet; what() is the user message in UTF-8.
class ImportException : public QltError
{
public:
    explicit ImportException(ImportError error);

    ImportError error() const { return m_error; }

private:
    ImportError m_error;
};
