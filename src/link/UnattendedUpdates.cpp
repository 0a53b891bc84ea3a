/*
 * Reads the test switch from the environment and provides update prompts that answer without a
 * person.
 */
#include "link/UnattendedUpdates.h"

#include <QTextStream>

namespace UnattendedUpdates {

bool isOn()
{
    // Only the exact value 1 counts; unset, empty or "true" means off.
    return qEnvironmentVariable(kVariable) == QLatin1String("1");
}

NetworkHttpClient::LoopbackHttp loopback()
{
    return isOn() ? NetworkHttpClient::LoopbackHttp::allowedForTests : NetworkHttpClient::LoopbackHttp::refused;
}

} // namespace UnattendedUpdates

bool UnattendedUpdatePrompts::offerUpdate()
{
    return true;
}

void UnattendedUpdatePrompts::downloadFailed(const QString& detail)
{
    // Qt::endl also flushes, so the line is out at once.
    QTextStream(stderr) << QStringLiteral("업데이트를 못 받았어요: ") << detail << Qt::endl;
}

void UnattendedUpdatePrompts::installFailed(const QString& detail)
{
    QTextStream(stderr) << QStringLiteral("업데이트 실패: ") << detail << Qt::endl;
}
