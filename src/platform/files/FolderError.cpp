/*
 * Turns a folder error into the Korean text shown to the user, and into an exception carrying both
 * code and text.
 */
#include "platform/files/FolderError.h"

QString userMessage(FolderError error)
{
    switch (error) {
    case FolderError::noHome:
        return QStringLiteral("홈 폴더를 알 수 없어 시작할 수 없어요. HOME 환경 변수를 설정해 주세요.");
    }
    return {};
}

FolderException::FolderException(FolderError error)
    : QltError("FolderError", int(error), userMessage(error))
    , m_error(error)
{ }
