#include "core/queries/TitleOrder.h"

#include <algorithm>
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

// Runs the runs one after another, the last first: no part may depend on an earlier one.
void backwards(qsizetype count, qsizetype run, const std::function<void(qsizetype, qsizetype)>& task)
{
    for (qsizetype start = (count - 1) / run * run; start >= 0; start -= run) {
        task(start, std::min(run, count - start));
    }
}

// Runs the runs on three threads at once, each its own share.
void onThreads(qsizetype count, qsizetype run, const std::function<void(qsizetype, qsizetype)>& task)
{
    std::vector<std::thread> threads;
    threads.reserve(3);
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (qsizetype start = t * run; start < count; start += 3 * run) {
                task(start, std::min(run, count - start));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Ordered in parts and merged, the titles rank exactly as one sort of the whole ranks them, for
// lists shorter than, as long as and longer than the parts, and however the parts are run.
TEST(TitleOrder, RanksMadeInPartsAreTheRanksOfOneSort)
{
    for (const int count : {0, 1, 2, 31, 32, 33, 100, 1'000, 2'049}) {
        const QList<Item> items = titled(count);
        const QList<int> plain = TitleOrder::ranks(items);
        EXPECT_EQ(TitleOrder::ranks(items, backwards), plain) << count << " titles, backwards";
        EXPECT_EQ(TitleOrder::ranks(items, onThreads), plain) << count << " titles, on threads";
    }
}

} // namespace
