/*
 * Turns cloud error codes into the Korean text shown to the user and builds the errors that carry
 * it. The public constructor looks the text up with userMessage, while the protected one takes a
 * text from a derived class. Either way the text is fixed at construction and handed to QltError,
 * so message() and what() agree.
 */
#include "platform/cloud/CloudError.h"

QString userMessage(CloudErrorCode code)
{
    // The switch has no default, so compilers that check enum switches can report a new code left
    // without text.
    switch (code) {
    case CloudErrorCode::internalError:
        return QStringLiteral("클라우드 저장소에 문제가 생겼어요.");
    case CloudErrorCode::partialFailure:
        return QStringLiteral("일부 항목을 처리하지 못했어요.");
    case CloudErrorCode::networkUnavailable:
        return QStringLiteral("인터넷에 연결되어 있지 않아요.");
    case CloudErrorCode::networkFailure:
        return QStringLiteral("네트워크 오류로 클라우드에 연결하지 못했어요.");
    case CloudErrorCode::badContainer:
        return QStringLiteral("클라우드 저장소를 찾을 수 없어요.");
    case CloudErrorCode::serviceUnavailable:
        return QStringLiteral("클라우드 서비스를 지금 사용할 수 없어요.");
    case CloudErrorCode::requestRateLimited:
        return QStringLiteral("요청이 너무 많아요. 잠시 후 다시 시도해 주세요.");
    case CloudErrorCode::missingEntitlement:
        return QStringLiteral("클라우드를 사용할 권한이 설정되어 있지 않아요.");
    case CloudErrorCode::notAuthenticated:
        return QStringLiteral("클라우드 계정에 로그인되어 있지 않아요.");
    // Here and for the zone codes the text speaks of the vault, the user's word for what the
    // database calls a zone.
    case CloudErrorCode::permissionFailure:
        return QStringLiteral("이 보관함을 바꿀 권한이 없어요.");
    case CloudErrorCode::unknownItem:
        return QStringLiteral("클라우드에서 항목을 찾을 수 없어요.");
    case CloudErrorCode::invalidArguments:
        return QStringLiteral("클라우드 요청이 올바르지 않아요.");
    case CloudErrorCode::resultsTruncated:
        return QStringLiteral("결과가 잘렸어요.");
    case CloudErrorCode::serverRecordChanged:
        return QStringLiteral("다른 기기에서 먼저 바뀐 항목이에요.");
    case CloudErrorCode::serverRejectedRequest:
        return QStringLiteral("클라우드가 요청을 거절했어요.");
    case CloudErrorCode::assetFileNotFound:
        return QStringLiteral("올릴 파일을 찾을 수 없어요.");
    case CloudErrorCode::assetFileModified:
        return QStringLiteral("올리는 동안 파일이 바뀌었어요.");
    case CloudErrorCode::incompatibleVersion:
        return QStringLiteral("이 버전으로는 클라우드를 사용할 수 없어요.");
    case CloudErrorCode::constraintViolation:
        return QStringLiteral("클라우드 제약 조건에 맞지 않아요.");
    case CloudErrorCode::operationCancelled:
        return QStringLiteral("작업이 취소되었어요.");
    case CloudErrorCode::changeTokenExpired:
        return QStringLiteral("변경 내역 표시가 만료되었어요.");
    // Given to records that failed only because another record stopped their atomic batch, so the
    // text points to the other item.
    case CloudErrorCode::batchRequestFailed:
        return QStringLiteral("함께 처리하던 다른 항목 때문에 처리하지 못했어요.");
    case CloudErrorCode::zoneBusy:
        return QStringLiteral("클라우드가 바빠요. 잠시 후 다시 시도해 주세요.");
    case CloudErrorCode::badDatabase:
        return QStringLiteral("이 데이터베이스에서는 할 수 없는 작업이에요.");
    case CloudErrorCode::quotaExceeded:
        return QStringLiteral("클라우드 저장 공간이 부족해요.");
    case CloudErrorCode::zoneNotFound:
        return QStringLiteral("클라우드에서 보관함을 찾을 수 없어요.");
    case CloudErrorCode::limitExceeded:
        return QStringLiteral("한 번에 보내기에는 요청이 너무 커요.");
    case CloudErrorCode::userDeletedZone:
        return QStringLiteral("사용자가 지운 보관함이에요.");
    }
    // Reached by numbers outside the enum, which a cast from int can produce: 99 ends in "(코드
    // 99)", keeping the number visible.
    return QStringLiteral("클라우드 오류가 생겼어요. (코드 %1)").arg(static_cast<int>(code));
}

// The code is stored twice, as an int in the base for errorCode() and as the enum here. The retry
// delay is not put into the text; callers read it from retryAfterSeconds().
CloudError::CloudError(CloudErrorCode code, std::optional<double> retryAfterSeconds)
    : QltError("CloudError", int(code), userMessage(code))
    , m_code(code)
    , m_retryAfterSeconds(retryAfterSeconds)
{ }

// The given text replaces only the wording: domain and code stay those of a plain CloudError, so
// handling by code still works. Equality compares code and delay, so two errors with different
// texts can be equal.
CloudError::CloudError(CloudErrorCode code, const QString& message, std::optional<double> retryAfterSeconds)
    : QltError("CloudError", int(code), message)
    , m_code(code)
    , m_retryAfterSeconds(retryAfterSeconds)
{ }
