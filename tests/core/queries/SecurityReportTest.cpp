/*
 * Checks which items the security report takes in, where it draws the line for weak passwords,
 * which passwords it treats as the same, and how range keys and range answers are built and read.
 * The report tests set items on a store and compare titles in item order; `securityReport()` gives
 * the weak items first and the reused ones second. The range tests call the static functions
 * directly and need no store.
 */
#include "core/queries/SecurityReport.h"

#include "../VaultFixture.h"
#include "shared/items/PasswordGenerator.h"
#include "support/shared/ItemLists.h"

namespace {

class SecurityReportTest : public VaultFixture
{
protected:
    std::unique_ptr<Vault> vault = makeVault();
};

// Each item left out differs from the mail login in one respect, and three of them share its
// password. If one slipped in, the mail login would show up as reused.
TEST_F(SecurityReportTest, OnlyActiveLoginsWithAPasswordTakePart)
{
    Item empty = login(QStringLiteral("빈 비밀번호"), QString());
    Item archived = login(QStringLiteral("보관"), QStringLiteral("same"));
    archived.archived = true;
    Item trashed = login(QStringLiteral("휴지통"), QStringLiteral("same"));
    trashed.trashed = true;
    Item card = login(QStringLiteral("카드"), QStringLiteral("same"));
    card.kind = ItemKind::card;
    vault->setItems({login(QStringLiteral("메일"), QStringLiteral("same")), empty, archived, trashed, card,
        login(QStringLiteral("은행"), QStringLiteral("other"))});

    EXPECT_EQ(titles(vault->passwordItems()), (QStringList {"메일", "은행"}));
    const auto [weak, reused] = vault->securityReport();
    EXPECT_EQ(titles(weak), (QStringList {"메일", "은행"}));
    EXPECT_TRUE(reused.isEmpty()) << "the copies in the archive, the trash and a card do not count";
}

TEST_F(SecurityReportTest, ReusedPasswordsAndTheWeakLine)
{
    const QString scoresThree = QStringLiteral("Maple7Kites");
    const QString scoresTwo = QStringLiteral("maple7kites");
    const QString strong = QStringLiteral("Maple7Kites!River");
    // The scores are pinned first, so a change in the strength rating fails here and not as a
    // puzzling list below. The line lies between 2 and 3: D with 2 is weak, B with 3 is not.
    ASSERT_EQ(passwordStrength(scoresThree), 3);
    ASSERT_EQ(passwordStrength(scoresTwo), 2);
    ASSERT_EQ(passwordStrength(strong), 4);

    // E writes é as one character and F as e with a combining accent, so they match only after
    // normalisation. G differs in letter case and stays out of the reused list.
    vault->setItems({login(QStringLiteral("A"), strong), login(QStringLiteral("B"), scoresThree),
        login(QStringLiteral("C"), strong), login(QStringLiteral("D"), scoresTwo),
        // The same password in two normal forms is one password; another letter case is another.
        login(QStringLiteral("E"), QStringLiteral("Caf\u00e9-Maple7Kites")),
        login(QStringLiteral("F"), QStringLiteral("Cafe\u0301-Maple7Kites")),
        login(QStringLiteral("G"), QStringLiteral("CAF\u00c9-MAPLE7KITES"))});
    const auto [weak, reused] = vault->securityReport();
    EXPECT_EQ(titles(weak), (QStringList {"D"}));
    EXPECT_EQ(titles(reused), (QStringList {"A", "C", "E", "F"}));
}

TEST_F(SecurityReportTest, AnItemCanBeWeakAndReusedAndTheReportFollowsTheItems)
{
    vault->setItems({login(QStringLiteral("A"), QStringLiteral("password1")),
        login(QStringLiteral("B"), QStringLiteral("password1")),
        login(QStringLiteral("C"), QStringLiteral("Maple7Kites!River"))});
    auto report = vault->securityReport();
    EXPECT_EQ(titles(report.first), (QStringList {"A", "B"}));
    EXPECT_EQ(titles(report.second), (QStringList {"A", "B"}));
    EXPECT_EQ(vault->securityReport(), report) << "asked again, the same answer";

    // Only B gets a new password. A stays weak but loses its partner, so the reused list empties
    // although A itself did not change.
    QList<Item> changed = vault->items();
    changed[1].password = QStringLiteral("Maple7Kites!Stone");
    vault->setItems(changed);
    report = vault->securityReport();
    EXPECT_EQ(titles(report.first), (QStringList {"A"}));
    EXPECT_TRUE(report.second.isEmpty());
}

// The 40 upper-case hex digits are split into 5 for the request and 35 to look up in the answer.
// The Korean password shows that UTF-8 is hashed, which an ASCII one could not tell from Latin-1.
TEST(SecurityRangeKey, Sha1OfTheUtf8Bytes)
{
    EXPECT_EQ(SecurityReport::rangeKey(QStringLiteral("password")),
        (SecurityReport::RangeKey {"5BAA6", "1E4C9B93F3F0682250B6CF8331B7EE68FD8"}));
    // The digest as openssl dgst -sha1 gives it for the UTF-8 bytes.
    EXPECT_EQ(SecurityReport::rangeKey(QStringLiteral("비밀번호")),
        (SecurityReport::RangeKey {"81973", "897C75710D09AD0E0711CAF6F51DB78EA21"}));
}

TEST(SecurityRangeReply, LinesAndFields)
{
    using Set = QSet<QString>;
    // A suffix is the first non-empty field of a line, so "::AAA:1:2" gives "AAA" and ":" gives
    // nothing. Spaces and letter case are kept, and a line without a colon counts whole. Unicode
    // line breaks, vertical tab and form feed end a line too. Some literals are split because a
    // hex escape would otherwise swallow the letters that follow it.
    const struct
    {
        QByteArray body;
        Set expected;
    } cases[] = {
        {"AAA:1\nBBB:22\n", Set {"AAA", "BBB"}},
        {"AAA:1\r\nBBB:22\r\n", Set {"AAA", "BBB"}},
        {"AAA:1\rBBB:22", Set {"AAA", "BBB"}},
        {"AAA:1\xe2\x80\xa8"
         "BBB:2\xc2\x85"
         "CCC:3\xe2\x80\xa9"
         "DDD\x0b"
         "EEE\x0c",
            Set {"AAA", "BBB", "CCC", "DDD", "EEE"}},
        {"\n\n\r\nAAA\n\n", Set {"AAA"}},
        {"::AAA:1:2\n:\n", Set {"AAA"}},
        {"aaa:1\n AAA :1", Set {"aaa", " AAA "}},
        {"<html><body>Internal Server Error</body></html>", Set {"<html><body>Internal Server Error</body></html>"}},
        {"", Set {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecurityReport::rangeSuffixes(c.body), c.expected) << c.body.toPercentEncoding().constData();
    }
    // The first line is readable, yet the whole answer is refused. That differs from an empty
    // body, which is a valid answer with no suffixes.
    EXPECT_EQ(SecurityReport::rangeSuffixes("AAA:1\n\xff\xfe:2"), std::nullopt) << "not UTF-8";
}

} // namespace
