#include "core/VaultError.h"

QString userMessage(VaultError error)
{
    switch (error) {
    case VaultError::missingFile:
        return QStringLiteral("파일을 찾을 수 없어요.");
    }
    return QString();
}

VaultException::VaultException(VaultError error)
    : QltError("VaultError", int(error), userMessage(error))
    , m_error(error)
{ }
