/*
 * Maps each error to its Korean message, which VaultException passes to its base together with the
 * numeric code.
 */
#include "core/VaultError.h"

QString userMessage(VaultError error)
{
    switch (error) {
    case VaultError::missingFile:
        return QStringLiteral("파일을 찾을 수 없어요.");
    case VaultError::notWritten:
        return QStringLiteral("디스크에 쓸 수 없어 저장하지 못했어요. 저장 공간을 확인한 뒤 다시 저장해 주세요.");
    case VaultError::damagedOutbox:
        // The %1 is returned unfilled; the caller has to put the location in.
        return QStringLiteral("보내기를 기다리던 변경 파일이 손상되어 %1에 따로 보관했어요. 이 컴퓨터의 항목은 "
                              "지우지 않고 클라우드에 다시 보내요.");
    case VaultError::lostAttachment:
        return QStringLiteral("첨부 파일 %1의 내용이 이 컴퓨터에 없어 보내지 못했어요. 항목은 그 파일 없이 저장돼요.");
    }
    return QString();
}

VaultException::VaultException(VaultError error)
    : QltError("VaultError", int(error), userMessage(error))
    , m_error(error)
{ }
