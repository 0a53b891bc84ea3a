/*
 * Gives each backup failure its Korean user text and hands that text, with the numeric code, to
 * the base exception.
 */
#include "exchange/BackupError.h"

QString userMessage(BackupError error)
{
    switch (error) {
    case BackupError::cannotSeal:
        return QStringLiteral("백업 파일을 암호화할 수 없어요.");
    case BackupError::cannotWrite:
        return QStringLiteral("백업 파일을 저장할 수 없어요.");
    case BackupError::cannotRead:
        return QStringLiteral("백업 파일을 읽을 수 없어요.");
    case BackupError::cannotOpen:
        return QStringLiteral("백업 파일을 열 수 없어요. 이 컴퓨터에서 만든 백업이 아니거나 파일이 손상됐어요.");
    case BackupError::damaged:
        return QStringLiteral("백업 파일의 내용을 읽을 수 없어요.");
    }
    // Reached only by a value that is no enumerator; the text is then null.
    return {};
}

BackupException::BackupException(BackupError error)
    : QltError("BackupError", int(error), userMessage(error))
    , m_error(error)
{ }
