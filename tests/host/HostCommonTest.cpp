#include "host/common/EntryKeys.h"
#include "host/common/FdLoops.h"
#include "host/common/FillWindow.h"
#include "host/common/HostReplies.h"
#include "host/common/UniqueFd.h"

#include <array>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// What the browser hosts share: the descriptor loops, the entry key table, the fill window and the
// order of a reply's members. The byte-for-byte agreement of the two hosts' replies is ColdHostTest's.
namespace HostCommonCases {

struct Pipe
{
    Pipe()
    {
        std::array<int, 2> ends {};
        EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
        read.reset(ends[0]);
        write.reset(ends[1]);
    }
    UniqueFd read;
    UniqueFd write;
};

TEST(HostCommon, TheLoopsReadAndWriteAcrossShortCountsAndTellAFailedRead)
{
    Pipe pipe;
    const std::string text(200'000, 'x'); // more than a pipe holds: the writer waits for the reader
    std::thread writer([&] {
        EXPECT_TRUE(FdLoops::writeFully(pipe.write.get(), text.data(), text.size()));
        pipe.write.reset();
    });
    std::string head(1000, '\0');
    const FdLoops::ReadCount first = FdLoops::readFully(pipe.read.get(), head.data(), head.size());
    EXPECT_EQ(first.bytes, head.size());
    EXPECT_FALSE(first.failed);
    const auto rest = FdLoops::readUpTo(pipe.read.get(), 150'000);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->size(), 150'000u);
    const auto end = FdLoops::readUpTo(pipe.read.get(), 1'000'000);
    writer.join();
    ASSERT_TRUE(end);
    EXPECT_EQ(head.size() + rest->size() + end->size(), text.size());

    // The input ended: a short count, no failure.
    char more[8];
    const FdLoops::ReadCount after = FdLoops::readFully(pipe.read.get(), more, sizeof more);
    EXPECT_EQ(after.bytes, 0u);
    EXPECT_FALSE(after.failed);

    // A descriptor that cannot be read: a failure, and nothing from readUpTo.
    const UniqueFd writeOnly(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    const FdLoops::ReadCount failed = FdLoops::readFully(writeOnly.get(), more, sizeof more);
    EXPECT_TRUE(failed.failed);
    EXPECT_FALSE(FdLoops::readUpTo(writeOnly.get(), 10));
    EXPECT_FALSE(FdLoops::writeFully(-1, more, sizeof more));
}

TEST(HostCommon, EntryKeysAreFoundWhereverTheyStand)
{
    for (std::size_t expected = 0; expected <= EntryKeys::kCount; ++expected) {
        for (std::size_t key = 0; key < EntryKeys::kCount; ++key) {
            EXPECT_EQ(EntryKeys::find(EntryKeys::kNames[key], expected), key);
        }
        EXPECT_EQ(EntryKeys::find("ID", expected), EntryKeys::kCount);
        EXPECT_EQ(EntryKeys::find("", expected), EntryKeys::kCount);
    }
}

TEST(HostCommon, TheFillWindowIsADayWithoutAutoLockElseItsMinutesButAtLeastFive)
{
    constexpr double kNow = 1'000'000;
    struct Case
    {
        double sinceUnlock;
        std::int64_t minutes;
        bool open;
    };
    for (const Case& c : {
             Case {86'399, FillWindow::kAutoLockOff, true}, Case {86'400, FillWindow::kAutoLockOff, false},
             Case {299, 1, true}, Case {300, 1, false}, Case {599, 10, true}, Case {600, 10, false},
             Case {-60, 10, true}, // a clock a little behind another
             Case {-61, FillWindow::kAutoLockOff, false}, // a clock set back
         }) {
        SCOPED_TRACE(testing::Message() << c.sinceUnlock << " s, " << c.minutes << " min");
        EXPECT_EQ(FillWindow::isOpen(kNow - c.sinceUnlock, c.minutes, kNow), c.open);
    }
}

// Records the members as written, rows inline.
struct Recorder
{
    std::string out;
    void text(std::string_view name, std::string_view value) { out.append(name).append("=").append(value).append(" "); }
    void url(std::string_view name, std::string_view value) { out.append(name).append("~").append(value).append(" "); }
    void flag(std::string_view name, bool value) { out.append(name).append(value ? "+ " : "- "); }
    template <typename Row> void rows(std::string_view name, std::size_t count, Row row)
    {
        out.append(name).append("[ ");
        for (std::size_t i = 0; i < count; ++i) {
            row(*this, i);
            out.append("| ");
        }
        out.append("] ");
    }
};

TEST(HostCommon, RepliesHaveTheirMembersInTheOrderTheExtensionsRead)
{
    Recorder list;
    const HostReplies::Login login {"ID", "T", "U", "P", "123456", "h.test", "O", "data:", false};
    HostReplies::writeSiteRows(
        list, "h.test", 2, [&](Recorder& row, std::size_t) { HostReplies::writeLogin(row, login); });
    const std::string row = "id=ID title=T username=U password=P code=123456 host=h.test owner=O icon~data: submit- | ";
    EXPECT_EQ(list.out, "ok+ host=h.test items[ " + row + row + "] ");

    Recorder peek;
    HostReplies::writePeek(peek, {"ID", "T", "", "O", true, ""});
    EXPECT_EQ(peek.out, "id=ID title=T username= owner=O otp+ icon~ ");

    std::vector<std::string> names {"", "a", "", "b", "c"};
    HostReplies::sortUsernameFirst(names.begin(), names.end(), [](const std::string& name) { return !name.empty(); });
    EXPECT_EQ(names, (std::vector<std::string> {"a", "b", "c", "", ""}));
    EXPECT_EQ(HostReplies::peekCount(2), 2u);
    EXPECT_EQ(HostReplies::peekCount(100), HostNames::kPeekLimit);
}

} // namespace HostCommonCases
