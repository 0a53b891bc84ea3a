/*
 * Checks one bundle against one key and reports the outcome as an exit status.
 */
#include "link/update/VerifyUpdateCommand.h"

#include "link/update/UpdateBundle.h"

#include <QTextStream>

namespace VerifyUpdateCommand {

bool isRequested(const QStringList& arguments)
{
    return arguments.size() == 4 && arguments.at(1) == QLatin1String(kArgument);
}

int run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    // Aborting on a bad character matters: the default decoding skips it and would yield a
    // different key.
    const auto key
        = QByteArray::fromBase64Encoding(arguments.value(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key) {
        errors << QStringLiteral("공개 키를 읽을 수 없어요.") << Qt::endl;
        return 1;
    }
    try {
        UpdateBundle::verify(arguments.value(3), *key);
    } catch (const UpdateBundleException& error) {
        errors << error.message() << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace VerifyUpdateCommand
