#include "core/VaultError.h"

QString message(VaultError error)
{
    switch (error) {
    case VaultError::missingFile:
        return QStringLiteral("파일을 찾을 수 없어요.");
    }
    return QString();
}

VaultException::VaultException(VaultError error)
    : QltError("VaultError", int(error), ::message(error))
    , m_error(error)
{ }
