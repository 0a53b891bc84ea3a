#include "core/sync/ItemMerge.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(merged.merged.modified, theirs.modified);
    EXPECT_EQ(merged.merged.vaultID, mine.vaultID);
    EXPECT_FALSE(merged.conflictCopy.has_value());
    EXPECT_TRUE(merged.merged.passwordHistory.isEmpty());
}

TEST(ItemMerge, AClashGoesToTheLaterSaveAndTheOtherValueIsKept)
{
    const Item base = baseItem();
    const struct
    {
        const char* name;
        bool mineLater;
        bool titleClash;
        QString password; // the winner's
        QString inHistory; // the loser's
        QString copyTitle; // empty: no copy
    } cases[] = {
        {"mine later, password only", true, false, "내 것", "그들 것", {}},
        {"theirs later, password only", false, false, "그들 것", "내 것", {}},
        {"mine later, title too", true, true, "내 것", "그들 것", "그들 제목 (다른 컴퓨터의 사본)"},
        {"theirs later, title too", false, true, "그들 것", "내 것", "내 제목 (이 컴퓨터의 사본)"},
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
        (c.mineLater ? mine : theirs).modified = base.modified.addingSeconds(30);
        const ItemMerge merged = ItemMerge::of(base, mine, theirs);
        EXPECT_EQ(merged.merged.password, c.password);
        EXPECT_TRUE(merged.merged.passwordHistory.contains(c.inHistory));
        ASSERT_EQ(merged.conflictCopy.has_value(), !c.copyTitle.isEmpty());
        if (merged.conflictCopy) {
            EXPECT_EQ(merged.conflictCopy->title, c.copyTitle);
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
    const ItemMerge merged = ItemMerge::of(std::nullopt, item, other);
    EXPECT_EQ(merged.merged.notes, QStringLiteral("다른 메모"));
    ASSERT_TRUE(merged.conflictCopy.has_value());
    EXPECT_EQ(merged.conflictCopy->notes, QStringLiteral("거실"));
}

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
