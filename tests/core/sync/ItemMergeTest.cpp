/*
 * Exercises a three-way merge: two copies are edited from one base item, passed to ItemMerge::of
 * as base, mine, theirs, and the result is checked field by field. A field edited on one side
 * comes through from that side. When both sides edited it, mine supplies the merged value, so
 * argument order matters. The losing value survives in passwordHistory for a password, and in
 * conflictCopy for a title or notes.
 */
#include "core/sync/ItemMerge.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Every call creates a fresh attachment UUID, so two calls never give equal items. Each test calls
// this once and copies the result, which keeps untouched fields identical on both sides.
Item baseItem()
{
    Item item(QStringLiteral("와이파이"));
    item.vaultID = QStringLiteral("p|__defaultOwner__|vault-1");
    item.username = QStringLiteral("garam");
    item.password = QStringLiteral("처음");
    item.notes = QStringLiteral("거실");
    item.tags = {QStringLiteral("집")};
    item.attachments = {{QUuid::createUuid(), QStringLiteral("a.jpg"), 1}};
    return item;
}

TEST(ItemMerge, FieldsChangedOnOneSideAreTakenFromThatSide)
{
    const Item base = baseItem();
    Item mine = base;
    mine.password = QStringLiteral("내 것");
    mine.tags.append(QStringLiteral("와이파이"));
    mine.modified = base.modified.addingSeconds(10);
    Item theirs = base;
    theirs.notes = QStringLiteral("안방");
    theirs.attachments.append({QUuid::createUuid(), QStringLiteral("b.jpg"), 2});
    theirs.modified = base.modified.addingSeconds(20);

    const ItemMerge merged = ItemMerge::of(base, mine, theirs);
    EXPECT_EQ(merged.merged.password, QStringLiteral("내 것"));
    EXPECT_EQ(merged.merged.notes, QStringLiteral("안방"));
    EXPECT_EQ(merged.merged.tags, (QStringList {QStringLiteral("집"), QStringLiteral("와이파이")}));
    EXPECT_EQ(merged.merged.attachments, theirs.attachments);
    // The newer stamp wins for the item as a whole: base+20 from theirs, although the password
    // came from mine at base+10.
    EXPECT_EQ(merged.merged.modified, theirs.modified);
    EXPECT_EQ(merged.merged.vaultID, mine.vaultID);
    EXPECT_FALSE(merged.conflictCopy.has_value());
    // The replaced base password is not recorded, because only one side changed it and nothing
    // clashed.
    EXPECT_TRUE(merged.merged.passwordHistory.isEmpty());
}

// `mine` is the write the cloud took second; the times the computers stamped do not count, however
// far apart their clocks are.
TEST(ItemMerge, AClashGoesToTheLaterWriteWhateverTheClocksSayAndTheOtherValueIsKept)
{
    const Item base = baseItem();
    const struct
    {
        const char* name;
        double mineStampedAfterTheirs; // seconds; negative: this computer's clock is behind
        bool titleClash;
    } cases[] = {
        {"stamped later, password only", 30, false},
        {"stamped an hour earlier, password only", -3600, false},
        {"stamped later, title too", 30, true},
        {"stamped an hour earlier, title too", -3600, true},
        {"stamped at the same second, title too", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Item mine = base;
        Item theirs = base;
        mine.password = QStringLiteral("내 것");
        theirs.password = QStringLiteral("그들 것");
        if (c.titleClash) {
            mine.title = QStringLiteral("내 제목");
            theirs.title = QStringLiteral("그들 제목");
        }
        // The offset exceeds the largest negative skew, so mine still lands after the base: 3700 -
        // 3600 = base+100.
        theirs.modified = base.modified.addingSeconds(3700);
        mine.modified = theirs.modified.addingSeconds(c.mineStampedAfterTheirs);
        const ItemMerge merged = ItemMerge::of(base, mine, theirs);
        EXPECT_EQ(merged.merged.password, QStringLiteral("내 것"));
        EXPECT_EQ(merged.merged.title, c.titleClash ? QStringLiteral("내 제목") : base.title);
        EXPECT_TRUE(merged.merged.passwordHistory.contains(QStringLiteral("그들 것")));
        EXPECT_FALSE(merged.merged.passwordHistory.contains(QStringLiteral("내 것")));
        // The stamp is chosen separately from the values: at -3600 the merged item has mine's
        // password but theirs' time, base+3700.
        EXPECT_EQ(merged.merged.modified, std::max(mine.modified, theirs.modified));
        // A password clash alone yields no copy, since the history already holds the losing value;
        // a title clash has no such place and needs one.
        ASSERT_EQ(merged.conflictCopy.has_value(), c.titleClash);
        if (merged.conflictCopy) {
            EXPECT_EQ(merged.conflictCopy->title, QStringLiteral("그들 제목 (다른 컴퓨터의 사본)"));
            EXPECT_EQ(merged.conflictCopy->password, QStringLiteral("그들 것"));
            // The copy needs its own id to exist beside the merged item in the same vault.
            EXPECT_NE(merged.conflictCopy->id, base.id);
            EXPECT_EQ(merged.conflictCopy->vaultID, mine.vaultID);
            EXPECT_TRUE(merged.conflictCopy->attachments.isEmpty()) << "bodies stay with one item";
        }
    }
}

TEST(ItemMerge, WithoutABaseEveryDifferenceIsAClashAndEqualCopiesMergeToThemselves)
{
    const Item item = baseItem();
    EXPECT_EQ(ItemMerge::of(std::nullopt, item, item), (ItemMerge {item, std::nullopt}));
    Item other = item;
    other.notes = QStringLiteral("다른 메모");
    other.modified = item.modified.addingSeconds(5);
    // Here other takes the mine position, so its notes win and item's notes move to the copy.
    const ItemMerge merged = ItemMerge::of(std::nullopt, other, item);
    EXPECT_EQ(merged.merged.notes, QStringLiteral("다른 메모"));
    // Must be an ASSERT: the next line dereferences the optional, which is undefined when empty.
    ASSERT_TRUE(merged.conflictCopy.has_value());
    EXPECT_EQ(merged.conflictCopy->notes, QStringLiteral("거실"));
}

// The base shows that a missing entry was removed by mine rather than added by theirs; a plain
// union of the lists would bring a.jpg and the tag back.
TEST(ItemMerge, ARemovalOnOneSideStaysRemoved)
{
    const Item base = baseItem();
    Item mine = base;
    mine.attachments.clear();
    mine.tags.clear();
    Item theirs = base;
    theirs.notes = QStringLiteral("안방");
    const ItemMerge merged = ItemMerge::of(base, mine, theirs);
    EXPECT_TRUE(merged.merged.attachments.isEmpty());
    EXPECT_TRUE(merged.merged.tags.isEmpty());
    EXPECT_EQ(merged.merged.notes, QStringLiteral("안방"));
}

} // namespace
