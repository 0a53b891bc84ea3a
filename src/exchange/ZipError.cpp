/*
 * Maps each zip fault to the Korean sentence the user sees, which the exception passes to its base
 * beside the fault's number.
 */
#include "exchange/ZipError.h"

QString userMessage(ZipError error)
{
    switch (error) {
    case ZipError::bad:
        return QStringLiteral("파일이 손상됐어요.");
    case ZipError::missing:
        return QStringLiteral("1Password 내보내기 파일이 아니에요.");
    case ZipError::tooLarge:
        return QStringLiteral("내보내기 파일이 너무 커서 가져올 수 없어요.");
    }
    return {};
}

ZipException::ZipException(ZipError error)
    : QltError("ZipError", int(error), userMessage(error))
    , m_error(error)
{ }
