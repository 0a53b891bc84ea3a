#pragma once

#include <QByteArray>
#include <QString>

class GroupFolder;

// One process writes a profile (its cache, its outbox, its settings): the holder of
// MainProcessLock. The holder notes in the lock file the socket later starts hand their wish to, so
// a start from another session (another $XDG_RUNTIME_DIR, where our own socket never reaches it)
// can tell a running holder from one that is quitting.
namespace ProfileWriter {

// How long a start waits for a holder that is quitting before it gives up.
constexpr int kPatienceSeconds = 20;

// The note the holder leaves: its hand-over socket.
QByteArray noteFor(const QString& socketPath);

// The hand-over socket of the process that holds the lock, when it is not `ownSocket` and answers
// now; empty when nobody holds the lock, the holder left no usable note, or it does not answer
// (then it is quitting, or it is this session's own).
QString holderElsewhere(const GroupFolder& group, const QString& ownSocket);

// What a start that may not write the profile tells the user before it ends.
QString busyMessage();
QString unguardedMessage(const GroupFolder& group);

} // namespace ProfileWriter
