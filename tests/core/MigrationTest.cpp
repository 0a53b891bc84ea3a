/*
 * Runs the two one-time household fixes and the conversion of archived items against a Vault
 * opened over a seeded cache with no cloud behind it. A test builds vaults and items, opens the
 * store, waits for the fix with QCoro and reads vault names, item vaults and flags back from the
 * same store. The flags in standardDefaults decide whether a fix still has work: the base
 * constructor sets both, SetUp clears them, and a finished fix sets its own again. The second fix
 * also reports on stdout, so its tests capture that around the call.
 */
#include "OpsFixture.h"
#include "core/sync/DataFixes.h"

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

// Must stay equal to the texts the OpsFixture constructor sets, otherwise SetUp clears the wrong
// keys and the fixes find themselves already done.
const QString kFirstFlag = QStringLiteral("organized-2026-12-03");
const QString kSecondFlag = QStringLiteral("organized-2026-12-03b");

class Migration : public OpsFixture
{
protected:
    void SetUp() override
    {
        // The base constructor has just set both flags to true. OpsFixture::SetUp and its skip are
        // not called here: these tests open stores without the cloud container.
        standardDefaults.remove(kFirstFlag);
        standardDefaults.remove(kSecondFlag);
    }

    static Item user(const VaultInfo& vault, const QString& title, const QString& username)
    {
        Item item = itemIn(vault, title);
        item.username = username;
        return item;
    }
    // The first item with this title, as a reference into the store's own list, so it is used
    // before the next change to the vault. Titles are unique within a test.
    static const Item& byTitle(const Vault& vault, const QString& title)
    {
        for (const Item& item : vault.items()) {
            if (item.title == title) {
                return item;
            }
        }
        // Gives the reference something to point at when nothing matches. ADD_FAILURE marks the
        // test as failed but lets it go on, so the following comparisons run against an empty
        // item.
        static const Item none;
        ADD_FAILURE() << "no item " << title.toStdString();
        return none;
    }
    static QStringList names(const Vault& vault)
    {
        QStringList out;
        for (const VaultInfo& info : vault.vaults()) {
            out.append(info.name);
        }
        return out;
    }
};

TEST_F(Migration, FirstFixRenamesTheOldVaultsAndMovesTheKeywordLoginsOnce)
{
    // The fix waits until a person is chosen. The new vault name does not come from this value:
    // the next test chooses another person and the rename still aims at "가람".
    standardDefaults.setValue(QStringLiteral("me"), QStringLiteral("가람"));
    const VaultInfo personal = vaultNamed(QStringLiteral("개인"), QStringLiteral("vault-1"));
    const VaultInfo narae = vaultNamed(QStringLiteral("Narae"), QStringLiteral("vault-2"));
    const VaultInfo home = vaultNamed(QStringLiteral("공용"), QStringLiteral("vault-3"));
    // The keyword stands in the middle of the user name and the item is in the trash; it has to
    // move all the same and stay trashed.
    Item trashed = user(home, QStringLiteral("버린 것"), QStringLiteral("x.tessera.y"));
    trashed.trashed = true;
    Item archived = user(personal, QStringLiteral("보관"), QStringLiteral("Tessera"));
    archived.archived = true;
    // Matches the keyword in capitals but is in the target vault already, so the fix has nothing
    // to do for it.
    const Item there = user(narae, QStringLiteral("이미 거기"), QStringLiteral("TESSERA@mail.test"));
    auto vault = openLocalVault({personal, narae, home},
        {user(personal, QStringLiteral("메일"), QStringLiteral("tessera.kim")), trashed, archived, there,
            user(personal, QStringLiteral("그대로"), QStringLiteral("kim")),
            user(home, QStringLiteral("제목에만"), QStringLiteral("lee"))});
    vault->items(); // the cache is loaded
    // Time passes between seeding and the fix, so an item saved without need would carry a later
    // modified date and fail the comparison with `there`.
    clock.advanceSeconds(60);

    QCoro::waitFor(runOwnerMigration(*vault, vault->lockToken()));
    EXPECT_THAT(names(*vault), ElementsAre("가람", "나래", "공용"));
    // Taken from the info made before the rename, when the vault was still "Narae". It goes on
    // matching afterwards because the key follows the zone and not the name.
    const QString naraeKey = vaultKey(narae);
    for (const char* title : {"메일", "버린 것", "보관"}) {
        EXPECT_EQ(byTitle(*vault, QString::fromUtf8(title)).vaultID, naraeKey) << title;
    }
    EXPECT_TRUE(byTitle(*vault, QStringLiteral("버린 것")).trashed);
    EXPECT_EQ(byTitle(*vault, QStringLiteral("이미 거기")), there); // not saved again
    EXPECT_EQ(byTitle(*vault, QStringLiteral("그대로")).vaultID, vaultKey(personal));
    EXPECT_EQ(byTitle(*vault, QStringLiteral("제목에만")).vaultID, vaultKey(home));
    EXPECT_TRUE(standardDefaults.boolValue(kFirstFlag));
    EXPECT_EQ(vault->me(), QStringLiteral("가람"));

    // Done for good: a new keyword login elsewhere stays where it is.
    vault->save(user(personal, QStringLiteral("새 것"), QStringLiteral("tessera")));
    QCoro::waitFor(runOwnerMigration(*vault, vault->lockToken()));
    EXPECT_EQ(byTitle(*vault, QStringLiteral("새 것")).vaultID, vaultKey(personal));
}

TEST_F(Migration, FirstFixWaitsForAPersonAndLeavesSharedAndTakenNames)
{
    // Shared and listed before the private vault of the same name, so a search by name alone would
    // meet this one first.
    const VaultInfo sharedPersonal
        = vaultNamed(QStringLiteral("개인"), QStringLiteral("vault-1"), true, QStringLiteral("_someone"));
    const VaultInfo garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("vault-2"));
    const VaultInfo personal = vaultNamed(QStringLiteral("개인"), QStringLiteral("vault-3"));
    auto vault = openLocalVault({sharedPersonal, garam, personal});

    QCoro::waitFor(runOwnerMigration(*vault, vault->lockToken())); // nobody chosen yet
    // No flag without a chosen person, which leaves the fix free to run on a later call.
    EXPECT_FALSE(standardDefaults.contains(kFirstFlag));

    vault->setMe(QStringLiteral("나래"));
    QCoro::waitFor(runOwnerMigration(*vault, vault->lockToken()));
    // The shared one is never renamed, and "가람" exists, so the private one keeps its name too.
    EXPECT_THAT(names(*vault), ElementsAre("개인", "가람", "개인"));
    // Finding nothing it may rename still counts as done; the fix does not try again once the
    // taken name becomes free.
    EXPECT_TRUE(standardDefaults.boolValue(kFirstFlag));
}

TEST_F(Migration, SecondFixMovesBackWhatMatchesOnlyOutsideTheUserNameAndPrintsOneLine)
{
    const VaultInfo narae = vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-1"));
    const VaultInfo garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("vault-2"));
    // The title and user name are free of the keyword, so the notes alone must bring this item
    // back.
    Item byNote = user(narae, QStringLiteral("은행"), QStringLiteral("lee"));
    byNote.notes = QStringLiteral("tessera 계정");
    auto vault = openLocalVault({narae, garam},
        {user(narae, QStringLiteral("Tessera 메일"), QStringLiteral("kim")),
            user(narae, QStringLiteral("사내"), QStringLiteral("TesseraX")),
            user(narae, QStringLiteral("상관없음"), QStringLiteral("park")), byNote,
            user(garam, QStringLiteral("tessera 다른 곳"), QStringLiteral("choi"))});

    testing::internal::CaptureStdout();
    // Of the four items in narae, two match outside the user name and move to garam. "TesseraX"
    // has the keyword in the user name and stays, and "park" has it nowhere. The match already in
    // garam is neither moved nor printed.
    QCoro::waitFor(runOwnerMigrationRevert(*vault));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QLTPass 되돌림: [\"Tessera 메일 [kim]\", \"은행 [lee]\"]\n");
    EXPECT_EQ(byTitle(*vault, QStringLiteral("Tessera 메일")).vaultID, vaultKey(garam));
    EXPECT_EQ(byTitle(*vault, QStringLiteral("은행")).vaultID, vaultKey(garam));
    EXPECT_EQ(byTitle(*vault, QStringLiteral("사내")).vaultID, vaultKey(narae));
    EXPECT_EQ(byTitle(*vault, QStringLiteral("상관없음")).vaultID, vaultKey(narae));
    EXPECT_TRUE(standardDefaults.boolValue(kSecondFlag));

    testing::internal::CaptureStdout();
    QCoro::waitFor(runOwnerMigrationRevert(*vault));
    // An empty output, not an empty list: with the flag set the second run ends before it prints.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Migration, SecondFixPrintsAnEmptyListAndEscapesQuotes)
{
    const VaultInfo narae = vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-1"));
    const VaultInfo garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("vault-2"));
    {
        // This store lives in its own block so that it is gone before the cache is seeded anew for
        // the second one.
        auto vault = openLocalVault({narae, garam});
        testing::internal::CaptureStdout();
        QCoro::waitFor(runOwnerMigrationRevert(*vault));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "QLTPass 되돌림: []\n");
    }
    // The run above set the flag even though it moved nothing. Without clearing it the second run
    // would print nothing.
    standardDefaults.remove(kSecondFlag);
    auto vault
        = openLocalVault({narae, garam}, {user(narae, QStringLiteral("\"tessera\" 앱"), QStringLiteral("a\\b"))});
    testing::internal::CaptureStdout();
    QCoro::waitFor(runOwnerMigrationRevert(*vault));
    // Quotes and backslashes are escaped inside the list: the user name a\b is printed as a\\b,
    // and each quote in the title gets a backslash before it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QLTPass 되돌림: [\"\\\"tessera\\\" 앱 [a\\\\b]\"]\n");
}

TEST_F(Migration, SecondFixWaitsForBothVaults)
{
    // The item would match by its title, but there is no vault to move it back to. Neither a line
    // nor a flag may appear, so the fix can still run once both vaults exist.
    auto vault = openLocalVault({vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-1"))},
        {user(vaultNamed(QStringLiteral("나래"), QStringLiteral("vault-1")), QStringLiteral("tessera"),
            QStringLiteral("kim"))});
    testing::internal::CaptureStdout();
    QCoro::waitFor(runOwnerMigrationRevert(*vault));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(standardDefaults.contains(kSecondFlag));
}

TEST_F(Migration, ArchivedItemsOutsideTheTrashMoveIntoIt)
{
    const VaultInfo garam = vaultNamed(QStringLiteral("가람"), QStringLiteral("vault-1"));
    Item archived = itemIn(garam, QStringLiteral("보관"));
    archived.archived = true;
    // In the trash already, so the conversion leaves it as it is, including its archived mark.
    Item both = itemIn(garam, QStringLiteral("둘 다"));
    both.archived = true;
    both.trashed = true;
    const Item plain = itemIn(garam, QStringLiteral("보통"));
    auto vault = openLocalVault({garam}, {archived, both, plain});
    // Makes the time of the conversion differ from the time of seeding, so the check of `modified`
    // proves that a new date was written.
    clock.advanceSeconds(120);

    convertArchivedToTrash(*vault);
    const Item& converted = byTitle(*vault, QStringLiteral("보관"));
    EXPECT_TRUE(converted.trashed);
    EXPECT_FALSE(converted.archived);
    EXPECT_EQ(converted.modified, clock.now());
    EXPECT_EQ(byTitle(*vault, QStringLiteral("둘 다")), both);
    EXPECT_EQ(byTitle(*vault, QStringLiteral("보통")), plain);
}

} // namespace
