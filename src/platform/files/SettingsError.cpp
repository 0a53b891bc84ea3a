#include "platform/files/SettingsError.h"

QString userMessage(SettingsError error)
{
    switch (error) {
    case SettingsError::cannotOpen:
        return QStringLiteral("설정 파일을 열 수 없어요.");
    case SettingsError::cannotWrite:
        return QStringLiteral("설정을 저장할 수 없어요.");
    case SettingsError::unsupportedValue:
        return QStringLiteral("저장할 수 없는 종류의 설정 값이에요.");
    }
    return {};
}

SettingsException::SettingsException(SettingsError error)
    : QltError("SettingsError", int(error), userMessage(error))
    , m_error(error)
{ }
