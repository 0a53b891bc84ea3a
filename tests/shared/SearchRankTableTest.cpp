// The search score of a table of items and queries, fixed from the scoring as it stood before the
// store kept folded texts: every faster path must give exactly these scores.
#include "SearchRankTable.h"

#include <gtest/gtest.h>

namespace {

TEST(SearchRankTable, ItemScoresMatchTheTable)
{
    const QList<Item> items = searchTable::items();
    for (const auto& [query, expected] : searchTable::kRows) {
        EXPECT_EQ(searchTable::scores(
                      items, [query = query](const Item& item) { return item.searchRank(QString::fromUtf8(query)); }),
            expected)
            << query;
    }
}

TEST(SearchRankTable, TurkishLocaleScoresMatchTheTable)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const QList<Item> items = searchTable::items();
    for (const auto& [query, expected] : searchTable::kTurkishRows) {
        EXPECT_EQ(searchTable::scores(
                      items, [query = query](const Item& item) { return item.searchRank(QString::fromUtf8(query)); }),
            expected)
            << query;
    }
    QLocale::setDefault(before);
}

} // namespace
