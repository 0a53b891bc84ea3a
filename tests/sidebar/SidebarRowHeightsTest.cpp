#include "sidebar/SidebarRowHeights.h"

#include <gtest/gtest.h>

namespace {

TEST(SidebarRowHeights, LinesShortenAPixelAtATimeUntilTheyFitAndNeverBelowTheLeast)
{
    using H = SidebarRowHeights;
    const struct
    {
        int rows = 0;
        int sections = 0;
        int available = 0;
        H heights;
    } cases[] = {
        {18, 4, 700, {28, 30}}, // room to spare
        {18, 4, 624, {28, 30}}, // exactly the natural height
        {18, 4, 623, {27, 29}}, // a pixel short: every line gives one
        {18, 4, 540, {24, 26}}, // the main window's default size with a household of four
        {18, 4, 480, {22, 24}}, // the least heights, even though they do not fit: the list scrolls
        {2, 0, 10, {22, 24}}, // nothing fits
        {0, 0, 0, {28, 30}},
    };
    for (const auto& row : cases) {
        const H got = H::fitting(row.rows, row.sections, row.available);
        EXPECT_EQ(got, row.heights) << row.rows << " " << row.sections << " " << row.available << ": " << got.row << " "
                                    << got.section;
        if (got.row > H::kLeastRow) {
            EXPECT_LE(got.total(row.rows, row.sections), row.available);
        }
    }
}

} // namespace
