#include "core/queries/TitleOrder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Titles the collation orders by more than their code units: Hangul and choseong, case, digit runs
// as numbers, accents, blanks, and titles it cannot tell apart.
QList<Item> titled(int count)
{
    static const QString kTitles[] = {QStringLiteral("은행"), QStringLiteral("ㅇㅎ"), QStringLiteral("Bank"),
        QStringLiteral("bank"), QStringLiteral("BANK"), QStringLiteral("item 10"), QStringLiteral("Item 2"),
        QStringLiteral("item 010"), QStringLiteral("Éclair"), QStringLiteral("eclair"), QString(), QStringLiteral(" "),
        QStringLiteral("가나다 😀"), QStringLiteral("İstanbul"), QStringLiteral("a-b"), QStringLiteral("ab")};
    QList<Item> items;
    for (int i = 0; i < count; ++i) {
        const QString title = kTitles[i % std::size(kTitles)];
        items.append(Item(i % 3 == 0 ? title : title + QStringLiteral(" %1").arg(i % 97)));
    }
    return items;
}

using PartRunner = std::function<void(TitleOrder::Parts& parts)>;

// Makes the parts one after another, the last first: no part may depend on an earlier one.
void backwards(TitleOrder::Parts& parts)
{
    for (qsizetype part = parts.count() - 1; part >= 0; --part) {
        parts.make(part);
    }
}

// Makes the parts on three threads at once, each its own share.
void onThreads(TitleOrder::Parts& parts)
{
    std::vector<std::thread> threads;
    threads.reserve(3);
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (qsizetype part = t; part < parts.count(); part += 3) {
                parts.make(part);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// The ranks of `items` made in parts, the parts made by `run`.
QList<int> ranksInParts(const QList<Item>& items, const PartRunner& run)
{
    TitleOrder::Parts parts(items);
    run(parts);
    return parts.ranks();
}

// Ordered in parts and merged, the titles rank exactly as one sort of the whole ranks them, for
// lists shorter than, as long as and longer than the parts, and however the parts are run.
TEST(TitleOrder, RanksMadeInPartsAreTheRanksOfOneSort)
{
    for (const int count : {0, 1, 2, 31, 32, 33, 100, 1'000, 2'049}) {
        const QList<Item> items = titled(count);
        const QList<int> plain = TitleOrder::ranks(items);
        EXPECT_EQ(ranksInParts(items, backwards), plain) << count << " titles, backwards";
        EXPECT_EQ(ranksInParts(items, onThreads), plain) << count << " titles, on threads";
    }
}

} // namespace
