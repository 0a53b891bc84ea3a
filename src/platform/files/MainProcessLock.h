#pragma once

#include "host/common/HostNames.h"
#include "host/common/UniqueFd.h"

#include <QString>
#include <chrono>

class GroupFolder;

// An exclusive flock on "main-process.lock" in the group folder, held by the main application for
// its whole life. The kernel drops it when the process ends in any way (crash, SIGKILL, power
// loss), so a reader can tell a "macUnlocked" left behind by a dead process from a live one. It is
// also the profile's one-writer guard: only its holder writes the cache and the outbox.
//
// The holder may leave a short note in the file (where later starts reach it); the lock itself is
// the flock, never the file's contents.
class MainProcessLock
{
public:
    static constexpr const char* kFileName = HostNames::kMainProcessLockName.data();

    // Takes the lock, waiting up to `patience` for a holder that is ending (an instance that quits
    // has already stopped listening for later starts); isHolding() tells whether that worked.
    explicit MainProcessLock(const GroupFolder& group, std::chrono::milliseconds patience = {});

    bool isHolding() const { return m_fd.valid(); }
    // False when the lock file could not be opened or made at all (the folder is missing or not
    // ours): then nobody can tell who writes the profile.
    bool couldOpen() const { return m_opened; }

    // Replaces the note; false when it was not written (or this one does not hold the lock).
    bool setNote(const QByteArray& note) const;
    // The holder's note, at most kMaxNote bytes; empty when there is none.
    static constexpr qsizetype kMaxNote = 4096;
    static QByteArray note(const GroupFolder& group);

    // Whether some open file (of this or another process) holds the lock now.
    static bool isHeld(const GroupFolder& group);

private:
    UniqueFd m_fd;
    bool m_opened = false;
};
