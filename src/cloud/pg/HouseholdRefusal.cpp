/*
 * Turns a refusal into the error thrown for it and recognises that error again later. One switch
 * picks the Korean message, another the cloud code, and householdRefusal joins the two in a
 * HouseholdServerError. The error is built from the code and message alone, so isRefusal works
 * both out again and compares them. The message text is therefore part of how a refusal is told
 * apart, not only wording for the user.
 */
#include "cloud/pg/HouseholdRefusal.h"

// Keep the texts distinct, because refusals that share a code differ only here. The switch has no
// default, so a compiler that checks switches can point out an enumerator left out; a value
// without a case gets the general sentence at the end.
QString userMessage(HouseholdRefusal refusal)
{
    switch (refusal) {
    case HouseholdRefusal::tlsRequired:
        return QStringLiteral("가정 서버의 인증서를 확인할 수 없어서 연결하지 않았어요. "
                              "가정의 CA 인증서로 다시 로그인해 주세요.");
    case HouseholdRefusal::passwordRejected:
        return QStringLiteral("가정 서버가 이 구성원과 비밀번호를 받아들이지 않았어요. "
                              "비밀번호를 바꿨다면 새 비밀번호로 다시 로그인해 주세요.");
    case HouseholdRefusal::keyNotOpened:
        return QStringLiteral("이 비밀번호로는 가정 서버에 있는 개인 키를 열 수 없어요. "
                              "비밀번호를 바꿨다면 새 비밀번호로 다시 로그인해 주세요.");
    case HouseholdRefusal::roleRenamed:
        return QStringLiteral("가정 서버에서 이 구성원의 역할 이름이 바뀌었어요. "
                              "관리자에게 원래 이름으로 되돌려 달라고 해 주세요.");
    case HouseholdRefusal::notMember:
        return QStringLiteral("가정 서버의 구성원이 아닌 역할이에요.");
    case HouseholdRefusal::joinCodeRefused:
        return QStringLiteral("참여 코드가 맞지 않거나 이미 쓰였거나 만료되었어요. "
                              "관리자에게 새 참여 코드를 받아 주세요.");
    case HouseholdRefusal::notJoined:
        return QStringLiteral("아직 가정 서버에 참여하지 않은 구성원이에요. 참여 코드로 먼저 로그인해 주세요.");
    case HouseholdRefusal::alreadyJoined:
        return QStringLiteral("이미 가정 서버에 참여한 구성원이에요. 자기 비밀번호로 로그인해 주세요.");
    case HouseholdRefusal::memberExists:
        return QStringLiteral("이미 가정의 구성원이에요. 다시 추가하려면 먼저 remove-member 로 지워 주세요.");
    case HouseholdRefusal::roleWithoutMember:
        return QStringLiteral("같은 이름의 역할이 서버에 남아 있지만 가정의 구성원은 아니에요. "
                              "그 역할을 지우거나 다른 이름을 써 주세요.");
    case HouseholdRefusal::memberWithoutRole:
        return QStringLiteral("구성원 기록이 남아 있지만 그 역할은 서버에 없어요. "
                              "remove-member 로 남은 기록을 지워 주세요.");
    case HouseholdRefusal::nulInText:
        return QStringLiteral("비밀번호와 이름에는 NUL 문자를 쓸 수 없어요.");
    case HouseholdRefusal::notParticipant:
        return QStringLiteral("그 구성원과는 이 보관함을 공유하고 있지 않아요.");
    }
    return QStringLiteral("가정 서버가 요청을 거절했어요.");
}

// Several refusals map to one code, so the code alone does not name the refusal: notJoined and
// roleRenamed are both notAuthenticated.
CloudErrorCode householdRefusalCode(HouseholdRefusal refusal)
{
    switch (refusal) {
    case HouseholdRefusal::tlsRequired:
    case HouseholdRefusal::passwordRejected:
    case HouseholdRefusal::keyNotOpened:
    case HouseholdRefusal::roleRenamed:
    case HouseholdRefusal::notMember:
    case HouseholdRefusal::joinCodeRefused:
    case HouseholdRefusal::notJoined:
        return CloudErrorCode::notAuthenticated;
    case HouseholdRefusal::alreadyJoined:
    case HouseholdRefusal::memberExists:
    case HouseholdRefusal::roleWithoutMember:
    case HouseholdRefusal::memberWithoutRole:
        return CloudErrorCode::constraintViolation;
    case HouseholdRefusal::nulInText:
        return CloudErrorCode::invalidArguments;
    case HouseholdRefusal::notParticipant:
        return CloudErrorCode::unknownItem;
    }
    return CloudErrorCode::internalError;
}

HouseholdServerError householdRefusal(HouseholdRefusal refusal)
{
    return HouseholdServerError(householdRefusalCode(refusal), userMessage(refusal));
}

// The pointer form of dynamic_cast gives null for an error of another type, so a plain CloudError
// with the same code does not match. A PgError passes the cast, since it derives from
// HouseholdServerError, and is then decided by code and message.
bool isRefusal(const CloudError& error, HouseholdRefusal refusal)
{
    return dynamic_cast<const HouseholdServerError*>(&error) && error.code() == householdRefusalCode(refusal)
        && error.message() == userMessage(refusal);
}
