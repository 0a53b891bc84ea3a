#include "core/ErrorMessage.h"

#include "platform/cloud/CloudError.h"

namespace {

// A server that is down, restarting or shutting down: the machine's own connection may be fine.
bool householdServerUnreachable(CloudErrorCode code)
{
    return code == CloudErrorCode::networkUnavailable || code == CloudErrorCode::networkFailure
        || code == CloudErrorCode::serviceUnavailable;
}

} // namespace

QString errorMessage(const std::exception& error)
{
    if (const auto* cloud = dynamic_cast<const CloudError*>(&error)) {
        if (dynamic_cast<const HouseholdServerError*>(cloud) && householdServerUnreachable(cloud->code())) {
            return QStringLiteral("가정 서버에 연결할 수 없어요. 다시 연결되면 이어서 동기화할게요.");
        }
        // The household server's refusals name the password, the certificate or the member.
        if (dynamic_cast<const HouseholdServerError*>(cloud) && cloud->message() != userMessage(cloud->code())) {
            return cloud->message();
        }
        switch (cloud->code()) {
        case CloudErrorCode::networkUnavailable:
        case CloudErrorCode::networkFailure:
            return QStringLiteral("인터넷 연결이 없어서 기기 안 사본을 보여 주고 있어요.");
        case CloudErrorCode::quotaExceeded:
            return QStringLiteral("우리 집 클라우드 저장 공간이 부족해요.");
        case CloudErrorCode::notAuthenticated:
            return QStringLiteral("우리 집 클라우드에 로그인해 주세요.");
        default:
            return cloud->message();
        }
    }
    // Our own error types carry their Korean message as UTF-8.
    return QString::fromUtf8(error.what());
}

QString errorMessage(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& thrown) {
        return errorMessage(thrown);
    } catch (...) {
        // Not a std::exception: the general message below.
    }
    return QStringLiteral("알 수 없는 오류가 생겼어요.");
}
