/*
 * Checks the main window's rules as plain function calls, with no window or vault: the draft for a
 * new item, the cleanup and footer texts, and whether breaches are checked. Each result depends
 * only on the arguments, apart from the draft's id.
 */
#include "mainwindow/MainViewRules.h"

#include "shared/SharedDefaults.h"
#include "support/fakes/MemorySettingsStore.h"

#include <gtest/gtest.h>

namespace {

TEST(MainViewRules, NewItemTakesTheVaultOrKindOfTheFilter)
{
    const QString key = QStringLiteral("p|__defaultOwner__|vault-1");
    const Item inVault = MainViewRules::newItemDraft(SidebarFilter::vault(key));
    EXPECT_EQ(inVault.vaultID, key);
    EXPECT_EQ(inVault.kind, ItemKind::login);

    const Item ofKind = MainViewRules::newItemDraft(SidebarFilter::ofKind(ItemKind::wifi));
    EXPECT_EQ(ofKind.kind, ItemKind::wifi);
    EXPECT_TRUE(ofKind.vaultID.isEmpty());

    // No filter, all and trash name neither a vault nor a kind, so each falls back to a login
    // without a vault.
    for (const std::optional<SidebarFilter>& other :
        {std::optional<SidebarFilter>(), std::optional(SidebarFilter(SidebarFilter::Case::all)),
            std::optional(SidebarFilter(SidebarFilter::Case::trash))}) {
        const Item plain = MainViewRules::newItemDraft(other);
        EXPECT_EQ(plain.kind, ItemKind::login);
        EXPECT_TRUE(plain.vaultID.isEmpty());
        EXPECT_TRUE(plain.title.isEmpty());
    }
    EXPECT_NE(MainViewRules::newItemDraft({}).id, MainViewRules::newItemDraft({}).id) << "a new id each time";
}

TEST(MainViewRules, CleanupResultTexts)
{
    EXPECT_EQ(MainViewRules::cleanupResult(0), QStringLiteral("지울 파일이 없어요"));
    // A negative count reads like zero instead of showing up in the text.
    EXPECT_EQ(MainViewRules::cleanupResult(-1), QStringLiteral("지울 파일이 없어요"));
    EXPECT_EQ(MainViewRules::cleanupResult(3), QStringLiteral("남는 첨부 파일 3개를 지웠어요"));
    EXPECT_EQ(MainViewRules::cleanupResult(12), QStringLiteral("남는 첨부 파일 12개를 지웠어요"));
}

TEST(MainViewRules, BreachCheckFollowsTheSettingAndAnUnsetSwitchIsOn)
{
    // No defaults are registered in this store, so the unset switch has to read as on without
    // them.
    MemorySettingsStore suite;
    EXPECT_TRUE(MainViewRules::checksBreaches(suite));
    suite.setValue(SharedDefaults::Keys::breachCheck, false);
    EXPECT_FALSE(MainViewRules::checksBreaches(suite));
    suite.setValue(SharedDefaults::Keys::breachCheck, true);
    EXPECT_TRUE(MainViewRules::checksBreaches(suite));
}

} // namespace

// Outside the unnamed namespace, the class that TEST makes from the two names must be unique in
// the whole test program.
TEST(MainViewRules, TheFooterNamesTheFailureAndTheChangesThatWait)
{
    const QString waiting = QStringLiteral("클라우드에 아직 보내지 못한 변경 3개가 이 컴퓨터에 보관되어 있어요.");
    const QString failure = QStringLiteral("인터넷 연결이 없어요.");
    const struct
    {
        std::optional<QString> error;
        int waiting;
        QString text;
    } cases[] = {
        {std::nullopt, 0, QString()},
        {failure, 0, failure},
        {std::nullopt, 3, waiting},
        {failure, 3, failure + u'\n' + waiting},
    };
    // The line break appears only when both parts do: a failure with 3 waiting changes gives two
    // lines, failure first, while either alone gives one.
    for (const auto& c : cases) {
        EXPECT_EQ(MainViewRules::footerText(c.error, c.waiting), c.text);
    }
}
