/*
 * Gives each import refusal its Korean user text and hands it, with the numeric code, to the base
 * exception.
 */
#include "exchange/ImportError.h"

QString userMessage(ImportError error)
{
    switch (error) {
    case ImportError::unsupported:
        return QStringLiteral(".1pux 또는 .csv 파일만 가져올 수 있어요.");
    case ImportError::unreadable:
        return QStringLiteral("파일을 읽을 수 없어요.");
    case ImportError::tooLarge:
        return QStringLiteral("파일이 너무 커서 가져올 수 없어요.");
    }
    // Reached only by a value that is no enumerator.
    return {};
}

ImportException::ImportException(ImportError error)
    : QltError("ImportError", int(error), userMessage(error))
    , m_error(error)
{ }
