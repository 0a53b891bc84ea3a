/*
 * Writes and reads the one-line note in the lock file that leads a start in another session to the
 * running holder, and words the refusals shown to the user. `noteFor` and `holderElsewhere` must
 * agree on the format: prefix, path, newline.
 */
#include "shell/ProfileWriter.h"

#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "shell/SingleInstance.h"

namespace ProfileWriter {

namespace {
const QByteArray kSocketPrefix = "socket ";
}

QByteArray noteFor(const QString& socketPath)
{
    return kSocketPrefix + socketPath.toUtf8() + '\n';
}

QString holderElsewhere(const GroupFolder& group, const QString& ownSocket)
{
    if (!MainProcessLock::isHeld(group)) {
        return {};
    }
    const QByteArray note = MainProcessLock::note(group);
    if (!note.startsWith(kSocketPrefix) || !note.endsWith('\n')) {
        return {}; // none yet, or torn while the holder wrote it
    }
    // Drops the 7-byte prefix and the final newline: "socket /tmp/s\n" gives "/tmp/s".
    QString socket = QString::fromUtf8(note.mid(kSocketPrefix.size()).chopped(1));
    // The listening test comes last, so an empty, multi-line or own path is never probed.
    if (socket.isEmpty() || socket.contains(u'\n') || socket == ownSocket || !SingleInstance::listens(socket)) {
        return {};
    }
    return socket;
}

QString busyMessage()
{
    return QStringLiteral("QLT Pass가 이 계정의 다른 세션에서 이미 실행 중이라 여기서는 시작하지 않아요. 한 "
                          "프로필은 한 번에 한 곳에서만 바꿀 수 있어요. 실행 중인 QLT Pass를 쓰거나, 그것을 "
                          "끝낸 뒤 다시 시작해 주세요.");
}

QString unguardedMessage(const GroupFolder& group)
{
    return QStringLiteral("QLT Pass를 시작하지 않았어요. 이 프로필을 한 곳에서만 쓰도록 지키는 파일을 열 수 "
                          "없어요: %1")
        .arg(group.filePath(QLatin1String(MainProcessLock::kFileName)));
}

} // namespace ProfileWriter
