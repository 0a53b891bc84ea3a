/*
 * Gives each failure to place an attachment's copy on disk a Korean message, which the exception
 * passes to its base with the numeric code.
 */
#include "core/disk/OpenedFileError.h"

QString userMessage(OpenedFileError error)
{
    switch (error) {
    case OpenedFileError::unsafeFolder:
        return QStringLiteral("첨부 파일을 열 안전한 폴더를 만들 수 없어요.");
    case OpenedFileError::cannotWrite:
        return QStringLiteral("첨부 파일을 임시 폴더에 저장할 수 없어요.");
    case OpenedFileError::storeLocked:
        return QStringLiteral("보관함이 잠겨서 첨부 파일을 열지 않았어요.");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

OpenedFileException::OpenedFileException(OpenedFileError error)
    : QltError("OpenedFileError", int(error), userMessage(error))
    , m_error(error)
{ }
