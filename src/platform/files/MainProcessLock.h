#pragma once

#include "platform/UniqueFd.h"

#include <QString>
#include <chrono>

class GroupFolder;

// An exclusive flock on "main-process.lock" in the group folder, held by the main application for
// its whole life. The kernel drops it when the process ends in any way (crash, SIGKILL, power
// loss), so a reader can tell a "macUnlocked" left behind by a dead process from a live one.
class MainProcessLock
{
public:
    static constexpr const char* kFileName = "main-process.lock";

    // Takes the lock, waiting up to `patience` for a holder that is ending (an instance that quits
    // has already stopped listening for later starts); isHolding() tells whether that worked.
    explicit MainProcessLock(const GroupFolder& group, std::chrono::milliseconds patience = {});

    bool isHolding() const { return m_fd.valid(); }

    // Whether some open file (of this or another process) holds the lock now.
    static bool isHeld(const GroupFolder& group);

private:
    UniqueFd m_fd;
};
