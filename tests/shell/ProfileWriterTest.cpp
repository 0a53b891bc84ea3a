/*
 * Checks how a start finds out that another session holds the profile's lock. The one test takes a
 * single group folder through the life of the lock: free, held without a note, held with five
 * different notes, and free again with a good note left behind. Each answer is compared with the
 * socket path expected, or with an empty string.
 */
#include "shell/ProfileWriter.h"

#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "shell/SingleInstance.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

// A start learns from the lock's note whether the profile's writer runs in another session: only
// a holder that is not this session's own and answers on the socket it noted counts.
TEST(ProfileWriter, OnlyAHolderAnsweringOnAnotherSessionsSocketIsFound)
{
    TempHome home;
    const GroupFolder group(home.filePath(QStringLiteral("group")));
    const QString ours = home.filePath(QStringLiteral("run/qltpass.socket"));
    const QString theirs = home.filePath(QStringLiteral("qltpass.socket"));
    EXPECT_TRUE(ProfileWriter::holderElsewhere(group, ours).isEmpty()) << "nobody holds the lock";

    // Listens before the lock is taken and outlives it, so the empty answer at the end comes from
    // the missing holder and not from a dead socket.
    SingleInstance listening(theirs);
    ASSERT_TRUE(listening.listen());
    {
        const MainProcessLock holder(group);
        ASSERT_TRUE(holder.isHolding());
        EXPECT_TRUE(ProfileWriter::holderElsewhere(group, ours).isEmpty()) << "no note yet";

        const struct
        {
            const char* name;
            QByteArray note;
            QString found;
        } cases[] = {
            {"another session's socket that answers", ProfileWriter::noteFor(theirs), theirs},
            {"this session's own", ProfileWriter::noteFor(ours), {}},
            {"a socket nobody listens on", ProfileWriter::noteFor(home.filePath(QStringLiteral("gone.socket"))), {}},
            {"a note torn while written", ProfileWriter::noteFor(theirs).chopped(3), {}},
            {"something else", "pid 42\n", {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The same holder rewrites its note each round, so an answer kept from the first case,
            // the only one found, would fail the second.
            ASSERT_TRUE(holder.setNote(c.note));
            EXPECT_EQ(ProfileWriter::holderElsewhere(group, ours), c.found);
        }
        ASSERT_TRUE(holder.setNote(ProfileWriter::noteFor(theirs)));
    }
    EXPECT_TRUE(ProfileWriter::holderElsewhere(group, ours).isEmpty()) << "a note left by a holder that ended";
}

} // namespace
