#include "host/common/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The write end of a fresh pipe in a UniqueFd, the read end bare: a read that sees the end of the
// stream tells that every write end was closed, without guessing at descriptor numbers.
struct Pipe
{
    Pipe()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        reading.reset(ends[0]);
        writing.reset(ends[1]);
    }
    // True when the write end is closed (end of stream), false while it is open (nothing to read).
    bool writeEndClosed() const
    {
        char byte = 0;
        return ::read(reading.get(), &byte, 1) == 0;
    }

    UniqueFd reading;
    UniqueFd writing;
};

TEST(UniqueFd, ClosesWhatItHoldsWhenItGoesOrIsReset)
{
    enum class Ending
    {
        destroyed,
        reset,
        replacedByMove,
        released,
    };
    const struct
    {
        Ending ending;
        bool closed;
    } cases[] = {
        {Ending::destroyed, true},
        {Ending::reset, true},
        {Ending::replacedByMove, true},
        {Ending::released, false},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        ASSERT_TRUE(pipe.writing.valid());
        int released = -1;
        {
            UniqueFd owner = std::move(pipe.writing);
            EXPECT_FALSE(pipe.writing.valid()) << "a moved-from holder owns nothing";
            EXPECT_FALSE(pipe.writeEndClosed());
            switch (c.ending) {
            case Ending::destroyed:
                break;
            case Ending::reset:
                owner.reset();
                EXPECT_FALSE(owner.valid());
                break;
            case Ending::replacedByMove:
                owner = UniqueFd();
                break;
            case Ending::released:
                released = owner.release();
                break;
            }
        }
        EXPECT_EQ(pipe.writeEndClosed(), c.closed) << int(c.ending);
        if (released >= 0) {
            ::close(released);
            EXPECT_TRUE(pipe.writeEndClosed());
        }
    }
}

TEST(UniqueFd, HoldsNothingByDefault)
{
    UniqueFd none;
    EXPECT_FALSE(none.valid());
    EXPECT_EQ(none.get(), -1);
    EXPECT_EQ(none.release(), -1);
}

} // namespace
