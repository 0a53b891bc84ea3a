// The search index scans texts laid end to end: a match must never run from one text into the
// next, and every place a text or word begins counts as it does item by item.
#include "SearchRankTable.h"
#include "shared/items/Item.h"
#include "shared/items/ItemSearch.h"

#include <gtest/gtest.h>

namespace {

Item itemWith(const QString& title, const QString& username, const QString& notes)
{
    Item item(title);
    item.username = username;
    item.notes = notes;
    item.urls = {QStringLiteral("https://www.aa.test/x")};
    item.tags = {QStringLiteral("ab")};
    item.extra = {Field {QUuid::createUuid(), QStringLiteral("PIN"), QStringLiteral("zz top"), false, std::nullopt},
        Field {QUuid::createUuid(), QStringLiteral("secret"), QStringLiteral("hidden"), true, std::nullopt}};
    return item;
}

TEST(SearchIndex, ScoresAsEachItemAlone)
{
    const QChar nul(0);
    const QList<Item> items = {itemWith(QStringLiteral("aab"), QStringLiteral("b"), QStringLiteral("ca-ab ba")),
        itemWith(QStringLiteral("ba"), QString(), QStringLiteral("aaa")),
        itemWith(QString(), QStringLiteral("kim"), QString(QStringLiteral("x")) + nul + QStringLiteral("y z")),
        itemWith(QStringLiteral("은행 카드"), QStringLiteral("lee"), QStringLiteral("bank card")),
        itemWith(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("top-up")),
        itemWith(QStringLiteral("t") + nul + QStringLiteral("ab"), QString(), QStringLiteral("z") + nul),
        itemWith(QStringLiteral("lone"), QString(),
            QStringView(u"\xD800"
                        "ab \xDC00"
                        "cd \xD83D\xDD11"
                        "key")
                .toString()),
        itemWith(QStringView(u"\xD83D\xDD11").toString(), QString(),
            QStringView(u"\xD800\xD800\xDC00"
                        "ef")
                .toString()),
        // A letter outside the basic plane before a word: no word starts there.
        itemWith(QStringLiteral("m"), QString(), QString::fromUtf8("\xF0\x9D\x90\x80key \xF0\x9F\x94\x91oak"))};
    const QLocale locale;
    QList<ItemSearchTexts> texts;
    for (const Item& item : items) {
        texts.append(ItemSearchTexts::of(item, locale));
    }
    const SearchIndex index(texts);
    const QStringList queries
        = {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("aa"), QStringLiteral("ba"), QStringLiteral("b"),
            QStringLiteral("kim"), QStringLiteral("top"), QStringLiteral("up"), QStringLiteral("zz top"),
            QStringLiteral("hidden"), QStringLiteral("y"), QString(QStringLiteral("x")) + nul + QStringLiteral("y"),
            QStringLiteral("카"), QStringLiteral("card"), QStringLiteral("ab ba"), QStringLiteral("bpin"),
            QStringLiteral("aa.test"), QStringLiteral(" "), QStringLiteral("nothing"), QStringLiteral("y z"),
            QString(QStringLiteral("t")) + nul, QString(QStringLiteral("z")) + nul, nul + QStringLiteral("ab"),
            QStringLiteral("cd"), QStringLiteral("key"), QStringLiteral("oak"), QStringLiteral("ef"),
            QStringView(u"\xDC00"
                        "cd")
                .toString(),
            QStringView(u"\xDC00"
                        "ef")
                .toString(),
            QStringView(u"\xD800").toString(), QStringView(u"\xDD11").toString()};
    for (const QString& query : queries) {
        const SearchQuery folded = SearchQuery::of(query, locale);
        QList<std::optional<int>> expected;
        for (const Item& item : items) {
            expected.append(item.searchRank(query));
        }
        EXPECT_EQ(index.ranks(folded), expected) << query.toStdString();
    }
}

// Matches are found eight places at a time: a needle that starts or ends on either side of such a
// block, at the very end of the texts, or runs past it, scores as item by item.
TEST(SearchIndex, MatchesAtEveryPlaceOfTheScanScoreAsEachItemAlone)
{
    QList<Item> items;
    for (int pad = 0; pad < 20; ++pad) {
        items.append(itemWith(QString(pad, u'a') + QStringLiteral("bcd"), QString(pad, u'x') + QStringLiteral("é은행"),
            QString(pad, u'a') + QStringLiteral(" bcd") + QString(pad % 3, u'a')));
    }
    items.append(itemWith(QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")));
    const QLocale locale;
    QList<ItemSearchTexts> texts;
    for (const Item& item : items) {
        texts.append(ItemSearchTexts::of(item, locale));
    }
    const SearchIndex index(texts);
    const QStringList queries = {QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("bc"), QStringLiteral("cd"),
        QStringLiteral("bcd"), QStringLiteral("abcd"), QStringLiteral("aaaaaaaaabcd"),
        QStringLiteral("aaaaaaaaaaaaaaaaaaaa"), QStringLiteral("bcda"), QStringLiteral("xé"), QStringLiteral("é은"),
        QStringLiteral("은행"), QStringLiteral("행"), QStringLiteral("xxxxxxxxxxxxxxxxxxxé은행"), QStringLiteral("bd"),
        QStringLiteral("dd")};
    for (const QString& query : queries) {
        const SearchQuery folded = SearchQuery::of(query, locale);
        QList<std::optional<int>> expected;
        for (const Item& item : items) {
            expected.append(item.searchRank(query));
        }
        EXPECT_EQ(index.ranks(folded), expected) << query.toStdString();
    }
}

// The fixed table of scores, through the index: word starts after marks, digits, punctuation,
// characters outside the basic plane and tabs are found where the index is built, not kept per text.
TEST(SearchIndex, ScoresTheFixedTable)
{
    const QList<Item> items = searchTable::items();
    const QLocale locale;
    QList<ItemSearchTexts> texts;
    for (const Item& item : items) {
        texts.append(ItemSearchTexts::of(item, locale));
    }
    const SearchIndex index(texts);
    for (const auto& [query, expected] : searchTable::kRows) {
        const QList<std::optional<int>> ranks = index.ranks(SearchQuery::of(QString::fromUtf8(query), locale));
        qsizetype i = 0;
        EXPECT_EQ(searchTable::scores(items, [&](const Item&) { return ranks.at(i++); }), expected) << query;
    }
}

} // namespace
