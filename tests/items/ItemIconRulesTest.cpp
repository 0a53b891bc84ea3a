/*
 * Pins down the rules that turn an item into what a list row and its icon show: the host, the
 * fallback tile with its letter or kind and colour, the brand table matched against titles, owner
 * colours, and the row's subtitle, badges and owner. The items are built in memory and passed
 * straight to static functions, so no vault, network or widget takes part.
 */
#include "items/ItemRowModel.h"
#include "items/look/BrandDomains.h"
#include "items/look/ItemIconModel.h"
#include "items/look/OwnerStyle.h"
#include "items/look/SystemColor.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

Item item(ItemKind kind, const QString& title, QStringList urls = {})
{
    Item it(title);
    it.kind = kind;
    it.urls = std::move(urls);
    return it;
}

TEST(ItemIconModel, HostFromTheFirstWebsiteOrTheBrand)
{
    EXPECT_EQ(ItemIconModel::host(item(ItemKind::login, QStringLiteral("네이버"),
                  {QStringLiteral("www.Naver.com/login"), QStringLiteral("other.org")})),
        QStringLiteral("naver.com"));
    EXPECT_EQ(ItemIconModel::host(item(ItemKind::card, QStringLiteral("신한 Deep Dream"))),
        QStringLiteral("shinhancard.com"));
    EXPECT_EQ(ItemIconModel::host(item(ItemKind::note, QStringLiteral("신한"))), std::nullopt);
    EXPECT_EQ(ItemIconModel::host(item(ItemKind::login, QStringLiteral("신한"))), std::nullopt);
}

TEST(ItemIconModel, Faces)
{
    const Item login = item(ItemKind::login, QStringLiteral("네이버"));
    // The second argument alone picks the site icon here, as this login has no website.
    EXPECT_EQ(ItemIconModel::of(login, true).face, ItemIconModel::Face::favicon);
    const ItemIconModel letter = ItemIconModel::of(login, false);
    EXPECT_EQ(letter.face, ItemIconModel::Face::letter);
    EXPECT_EQ(letter.text, QStringLiteral("네"));
    EXPECT_EQ(letter.color, ItemIconModel::of(item(ItemKind::login, QStringLiteral("네이버")), false).color);
    EXPECT_EQ(ItemIconModel::of(item(ItemKind::login, QString()), false).text, QStringLiteral("?"));
    const ItemIconModel note = ItemIconModel::of(item(ItemKind::note, QStringLiteral("x")), false);
    EXPECT_EQ(note.face, ItemIconModel::Face::kind);
    EXPECT_EQ(note.color, SystemColor::yellow());
    EXPECT_EQ(note.text, QStringLiteral("note.text"));
}

TEST(BrandDomains, TableOrderSettlesOverlaps)
{
    // 토스뱅크 통장 also contains 토스, so the longer keyword has to win; otherwise it would come out as
    // toss.im.
    const std::pair<const char*, const char*> cases[] = {
        {"현대백화점 카드", "ehyundai.com"},
        {"현대카드 M", "hyundaicard.com"},
        {"토스뱅크 통장", "tossbank.com"},
        {"토스", "toss.im"},
        {"카카오뱅크 세이프박스", "kakaobank.com"},
        {"KB 국민", "kbcard.com"},
        {"NH Bank", "nonghyup.com"},
        {"Bank of America Travel", "bankofamerica.com"},
    };
    for (const auto& [title, domain] : cases) {
        EXPECT_EQ(brandDomain(QString::fromUtf8(title)), QString::fromLatin1(domain)) << title;
    }
    EXPECT_EQ(brandDomain(QStringLiteral("Woori Bank")), std::nullopt);
    // Short Latin keywords match inside words: "nh" is in "Shinhan".
    EXPECT_EQ(brandDomain(QStringLiteral("Shinhan")), QStringLiteral("nonghyup.com"));
}

TEST(OwnerStyle, ColoursAndSums)
{
    EXPECT_EQ(OwnerStyle::ownerColor(QStringLiteral("가람")), SystemColor::blue());
    EXPECT_EQ(OwnerStyle::ownerColor(QString::fromUtf16(u"\u1102\u1161\u1105\u1162")), SystemColor::pink())
        << "decomposed 나래";
    EXPECT_EQ(OwnerStyle::ownerColor(QStringLiteral("공용")), SystemColor::gray());
    EXPECT_EQ(OwnerStyle::ownerColor(QString()), SystemColor::teal());
    EXPECT_EQ(OwnerStyle::scalarSum(QStringLiteral("AB"), 1), 1 + 65 + 66);
    // Sums go by Unicode scalar, not UTF-16 unit, so the emoji adds 0x1F600 once rather than its
    // two surrogates.
    EXPECT_EQ(OwnerStyle::scalarSum(QStringLiteral("😀"), 0), 0x1F600);
    // The sum wraps round: the maximum plus 1 is the minimum, and the other 64 of the 65 are added
    // from there.
    EXPECT_EQ(OwnerStyle::scalarSum(QStringLiteral("A"), std::numeric_limits<qint64>::max()),
        std::numeric_limits<qint64>::min() + 64);
    EXPECT_EQ(OwnerStyle::letterTilePalette().size(), 10);
}

TEST(ItemRowModel, Lines)
{
    Item login = item(ItemKind::login, QStringLiteral("네이버"), {QStringLiteral("naver.com/login")});
    login.passkeys = {Passkey {}};
    login.attachments = {Attachment {QUuid::createUuid(), QStringLiteral("a"), 1}};
    const VaultInfo garam {QStringLiteral("가람"), {QStringLiteral("z"), QStringLiteral("o")}};
    const ItemRowModel row = ItemRowModel::of(login, garam);
    EXPECT_EQ(row.subtitle, QStringLiteral("naver.com/login"));
    EXPECT_TRUE(row.passkeyBadge && row.attachmentBadge);
    EXPECT_EQ(row.owner, QStringLiteral("가람"));
    EXPECT_EQ(
        ItemRowModel::of(item(ItemKind::card, QStringLiteral("c")), std::nullopt).subtitle, QStringLiteral("신용카드"));
    // A missing vault and a default-made one both leave the owner unset.
    EXPECT_EQ(ItemRowModel::of(login, std::nullopt).owner, std::nullopt);
    EXPECT_EQ(ItemRowModel::of(login, VaultInfo {}).owner, std::nullopt);
}

} // namespace
