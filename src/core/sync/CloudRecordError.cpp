/*
 * Turns each failure of building or opening a cloud record into the text shown to the user, and
 * wraps both in an exception that also carries the failure as a value.
 */
#include "core/sync/CloudRecordError.h"

QString userMessage(CloudRecordError error)
{
    switch (error) {
    case CloudRecordError::cannotEncode:
        return QStringLiteral("항목을 저장할 형식으로 바꾸지 못했어요.");
    case CloudRecordError::cannotSeal:
        return QStringLiteral("첨부 파일을 암호화하지 못했어요.");
    case CloudRecordError::cannotWriteFile:
        return QStringLiteral("첨부 파일을 임시로 저장하지 못했어요.");
    case CloudRecordError::cannotReadFile:
        return QStringLiteral("받은 첨부 파일을 읽지 못했어요.");
    case CloudRecordError::damagedFile:
        return QStringLiteral("첨부 파일이 손상됐어요.");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

// The enumerator's number becomes the error code, so reordering the enum changes the codes.
CloudRecordException::CloudRecordException(CloudRecordError error)
    : QltError("CloudRecordError", int(error), userMessage(error))
    , m_error(error)
{ }
