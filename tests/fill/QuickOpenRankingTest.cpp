/*
 * Checks how QuickOpenRanking orders and limits the rows for a front application, a site or no
 * target at all. An empty search sorts by relevance to the target, while a typed search filters
 * and leaves the order of the store. Each test builds a ranking from an application, a host and a
 * key, any of which may be absent.
 */
#include "fill/QuickOpenRanking.h"

#include "QuickOpenFixture.h"
#include "support/shared/ItemLists.h"

namespace {

TEST(QuickOpenRanking, EmptySearchRanksBoundThenRelatedThenNamedThenByTitleInCodeOrder)
{
    const QList<Item> items {
        login(QStringLiteral("apple"), QStringLiteral("u"), QStringLiteral("p")),
        login(QStringLiteral("Banana"), QString(), QStringLiteral("p")),
        login(QStringLiteral("Zed"), QStringLiteral("u"), QStringLiteral("p")),
        login(QStringLiteral("카카오 계정"), QString(), QStringLiteral("p"), {QStringLiteral("https://kakao.com")}),
        login(QStringLiteral("카카오 회사"), QStringLiteral("me"), QStringLiteral("p")),
        login(QStringLiteral("bound"), QString(), QStringLiteral("p"), {}, {QStringLiteral("KakaoTalk")}),
        login(QStringLiteral("no password"), QStringLiteral("u"), QString()),
    };
    // "bound" carries the key and comes first. Of the two titles with the ranking word, the one
    // with a user name leads, although 계 sorts before 회. Then "Zed" precedes "apple" because
    // capitals have lower codes, and "Banana" is last for want of a user name.
    const QuickOpenRanking ranking(
        app(7, QStringLiteral("KakaoTalk"), QStringLiteral("카카오톡")), std::nullopt, QStringLiteral("KakaoTalk"));
    EXPECT_EQ(ranking.rankingWord(), QStringLiteral("카카오"));
    EXPECT_EQ(titles(ranking.results(items, QString())),
        (QStringList {QStringLiteral("bound"), QStringLiteral("카카오 회사"), QStringLiteral("카카오 계정"),
            QStringLiteral("Zed"), QStringLiteral("apple"), QStringLiteral("Banana")}));
}

TEST(QuickOpenRanking, WithoutTargetEveryRowRanksThreeOrFour)
{
    const QuickOpenRanking ranking(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(ranking.rankingWord(), QString());
    EXPECT_EQ(
        ranking.relevanceRank(login(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("p")), QString()), 3);
    EXPECT_EQ(ranking.relevanceRank(login(QStringLiteral("a"), QString(), QStringLiteral("p")), QString()), 4);
    EXPECT_EQ(
        ranking.relevanceRank(login(QStringLiteral("a"), QString(), QStringLiteral("p"), {}, {QString()}), QString()),
        0)
        << "an absent key compares as the empty text";
}

TEST(QuickOpenRanking, SiteRanksByItsFirstLabel)
{
    // The host decides the word here: "mail" is taken from mail.example.com, not "Firefox" from
    // the application.
    const QuickOpenRanking ranking(app(7, QStringLiteral("firefox"), QStringLiteral("Firefox")),
        QStringLiteral("mail.example.com"), QStringLiteral("web:mail.example.com"));
    EXPECT_EQ(ranking.rankingWord(), QStringLiteral("mail"));
}

TEST(QuickOpenRanking, SearchKeepsStoreOrderAndShowsThirtyAtMost)
{
    QList<Item> items;
    // Counting down makes the store order differ from the title order. Thirty rows from "site 40"
    // end at "site 11", since 40 - 30 + 1 = 11.
    for (int i = 40; i > 0; --i) {
        items.append(login(QStringLiteral("site %1").arg(i), QStringLiteral("u"), QStringLiteral("p")));
    }
    items.append(login(QStringLiteral("other"), QStringLiteral("u"), QStringLiteral("p")));
    const QuickOpenRanking ranking(std::nullopt, std::nullopt, std::nullopt);
    const QList<Item> found = ranking.results(items, QStringLiteral("site"));
    ASSERT_EQ(found.size(), QuickOpenRanking::kMaxRows);
    EXPECT_EQ(found.first().title, QStringLiteral("site 40"));
    EXPECT_EQ(found.last().title, QStringLiteral("site 11"));
    // The limit holds for the empty search too: 41 items give 30 rows.
    EXPECT_EQ(ranking.results(items, QString()).size(), 30);
}

} // namespace
