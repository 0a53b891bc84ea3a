// The store's search over folded texts kept beside the items gives exactly the scores of the table.
#include "../VaultFixture.h"
#include "core/queries/ItemQueries.h"
#include "shared/SearchRankTable.h"

namespace {

using VaultSearch = VaultFixture;

std::string line(const QList<std::optional<int>>& ranks)
{
    std::string text;
    for (const auto& rank : ranks) {
        text += rank ? char('0' + *rank) : '-';
    }
    return text;
}

TEST_F(VaultSearch, ScoresMatchTheTableAndFollowChanges)
{
    auto vault = makeVault();
    vault->didUnlock();
    vault->setItems(searchTable::items());
    for (int pass = 0; pass < 2; ++pass) { // the second pass runs over the kept texts
        for (const auto& [query, expected] : searchTable::kRows) {
            EXPECT_EQ(line(vault->queries().searchRanks(QString::fromUtf8(query))), expected) << query;
        }
    }

    // A changed item is folded again; an item that left is forgotten.
    QList<Item> items = vault->items();
    items[0].title = QStringLiteral("zebra crossing");
    items.removeAt(1);
    vault->setItems(items);
    EXPECT_EQ(line(vault->queries().searchRanks(QStringLiteral("zebra"))), "0-----");
    EXPECT_EQ(line(vault->queries().searchRanks(QStringLiteral("bank"))), "2-----");

    // Texts folded under another locale are folded again.
    vault->setItems(searchTable::items());
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    for (const auto& [query, expected] : searchTable::kTurkishRows) {
        EXPECT_EQ(line(vault->queries().searchRanks(QString::fromUtf8(query))), expected) << query;
    }
    QLocale::setDefault(before);
}

} // namespace
