/*
 * Gives a cloud profile error its Korean text and carries both in an exception.
 */
#include "cloud/CloudProfileError.h"

QString userMessage(CloudProfileError error)
{
    switch (error) {
    case CloudProfileError::noAccount:
        return QStringLiteral("이 컴퓨터의 로그인 이름을 알 수 없어서 클라우드 계정을 정하지 못했어요. "
                              "USER 환경 변수에 로그인 이름을 넣고(예: USER=이름 qltpass) 다시 시작하거나, "
                              "설정 \"cloudAccount\"에 계정 이름을 적어 주세요.");
    }
    // Reached only by a number outside the enumerators.
    return {};
}

CloudProfileException::CloudProfileException(CloudProfileError error)
    : QltError("CloudProfileError", int(error), userMessage(error))
    , m_error(error)
{ }
