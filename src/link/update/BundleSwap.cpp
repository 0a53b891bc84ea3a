/*
 * Swaps two bundle folders by renaming and offers the same step as a command-line mode. run hands
 * its two paths to swap, which tries the one-step exchange and falls back to two renames where
 * that is not supported. Errors come in as errno values and leave swap as readable text.
 */
#include "link/update/BundleSwap.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace BundleSwap {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

int renameExchange(const QByteArray& first, const QByteArray& second)
{
    return ::renameat2(AT_FDCWD, first.constData(), AT_FDCWD, second.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

std::optional<QString> swap(const QString& newBundle, const QString& bundle, const Exchange& exchange)
{
    const QByteArray from = QFile::encodeName(newBundle);
    const QByteArray to = QFile::encodeName(bundle);
    const int exchanged = exchange(from, to);
    if (exchanged == 0) {
        return std::nullopt;
    }
    // Other failures, such as a missing path, are reported with nothing moved.
    if (exchanged != EINVAL && exchanged != ENOSYS) {
        return systemError(exchanged);
    }
    // No exchange on this file system: two renames, the old bundle kept until the new one is in.
    const QByteArray spare = from + ".previous";
    if (::rename(to.constData(), spare.constData()) != 0) {
        return systemError(errno);
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        // Kept now, because the rename back may overwrite errno.
        const int error = errno;
        ::rename(spare.constData(), to.constData());
        return systemError(error);
    }
    return std::nullopt;
}

} // namespace BundleSwap

namespace SwapUpdateCommand {

bool isRequested(const QStringList& arguments)
{
    // Four arguments: the program, the flag, the new bundle and the installed one.
    return arguments.size() == 4 && arguments.at(1) == QLatin1String(kArgument);
}

int run(const QStringList& arguments)
{
    if (const std::optional<QString> error = BundleSwap::swap(arguments.value(2), arguments.value(3))) {
        QTextStream(stderr) << QStringLiteral("업데이트를 바꿔 넣지 못했어요: ") << *error << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace SwapUpdateCommand
