/*
 * Pins down how an item is filled in from its kind: which empty fields a kind brings, when a
 * change of kind may replace them, and which owner and username a fresh item starts with. The
 * tests build items in memory, let applyTemplate or prepare change them in place, and then read
 * the result. No state passes from one test to another.
 */
#include "items/edit/KindTemplates.h"

#include <gtest/gtest.h>

namespace {

using KindTemplates::Preset;

// Keeps just label and secrecy, because the ids are made afresh and could not be written down as
// expected values.
QList<std::pair<QString, bool>> labels(const Item& item)
{
    QList<std::pair<QString, bool>> out;
    for (const Field& field : item.extra) {
        out.append({field.label, field.secret});
    }
    return out;
}

Item ofKind(ItemKind kind)
{
    Item item;
    item.kind = kind;
    return item;
}

TEST(KindTemplates, PresetsOfEachKind)
{
    Item card = ofKind(ItemKind::card);
    KindTemplates::applyTemplate(card);
    EXPECT_EQ(labels(card),
        (QList<std::pair<QString, bool>> {{QStringLiteral("카드 소유자"), false}, {QStringLiteral("카드 번호"), false},
            {QStringLiteral("만료일"), false}, {QStringLiteral("보안 코드"), true}, {QStringLiteral("PIN"), true}}));
    // A template field starts with no value and no form mark, and this is the state in which a
    // later change of kind may drop it.
    for (const Field& field : card.extra) {
        EXPECT_TRUE(field.value.isEmpty());
        EXPECT_EQ(field.form, std::nullopt);
        EXPECT_FALSE(field.id.isNull());
    }
    EXPECT_EQ(KindTemplates::presets(ItemKind::bank).size(), 5);
    EXPECT_EQ(KindTemplates::presets(ItemKind::bank).last(), (Preset {QStringLiteral("PIN"), true}));
    EXPECT_EQ(KindTemplates::presets(ItemKind::license).size(), 2);
    EXPECT_EQ(KindTemplates::presets(ItemKind::wifi).first().label, QStringLiteral("네트워크 이름"));
    for (ItemKind kind :
        {ItemKind::login, ItemKind::note, ItemKind::identity, ItemKind::passport, ItemKind::document}) {
        EXPECT_TRUE(KindTemplates::presets(kind).isEmpty());
    }
}

TEST(KindTemplates, ATypedValueStopsTheSwap)
{
    Item item = ofKind(ItemKind::card);
    KindTemplates::applyTemplate(item);
    item.extra[0].label = QStringLiteral("바뀐 이름"); // a label alone does not count
    item.kind = ItemKind::bank;
    KindTemplates::applyTemplate(item);
    EXPECT_EQ(item.extra.first().label, QStringLiteral("은행"));

    // One typed value protects the whole list, the four empty bank fields too. Login has no
    // presets, so a swap here would have left nothing.
    item.extra[2].value = QStringLiteral("123-45");
    const QList<Field> before = item.extra;
    item.kind = ItemKind::login;
    KindTemplates::applyTemplate(item);
    EXPECT_EQ(item.extra, before);
}

TEST(KindTemplates, FieldsFromALoginFormStay)
{
    Item item = ofKind(ItemKind::login);
    // Its value is empty as well, so only the form member tells it from the plain field that is
    // dropped.
    const Field form {QUuid::createUuid(), QStringLiteral("otp_field"), QString(), false, true};
    item.extra = {Field {QUuid::createUuid(), QStringLiteral("빈 칸"), QString(), false, std::nullopt}, form};
    KindTemplates::applyTemplate(item);
    EXPECT_EQ(item.extra, QList<Field> {form}) << "the empty plain field goes, the form field stays";
}

TEST(KindTemplates, PrepareSetsOwnerAndTheMostUsedUsername)
{
    const QString mine = QStringLiteral("p|__defaultOwner__|garam");
    auto in = [](const QString& vault, const QString& username, bool trashed = false) {
        Item item(QStringLiteral("t"));
        item.vaultID = vault;
        item.username = username;
        item.trashed = trashed;
        return item;
    };
    // In the vault `mine` the counts are three, two and one empty name; narae belongs to another
    // vault and must not be counted.
    const QList<Item> active {in(mine, QStringLiteral("garam@x.kr")), in(mine, QStringLiteral("g2")),
        in(mine, QStringLiteral("garam@x.kr")), in(mine, QStringLiteral("g2")), in(mine, QStringLiteral("garam@x.kr")),
        in(QStringLiteral("p|o|narae"), QStringLiteral("narae")), in(mine, QString())};

    Item fresh;
    KindTemplates::prepare(fresh, {mine, active, true});
    EXPECT_EQ(fresh.vaultID, mine);
    EXPECT_EQ(fresh.username, QStringLiteral("garam@x.kr"));

    Item off;
    KindTemplates::prepare(off, {mine, active, false});
    EXPECT_EQ(off.username, QString());

    // A title already present marks the item as begun, so no username is suggested even with the
    // switch on.
    Item titled(QStringLiteral("이미 제목"));
    KindTemplates::prepare(titled, {mine, active, true});
    EXPECT_EQ(titled.username, QString());

    // The item's own vault decides whose usernames count, not the default owner; this one has no
    // items to learn from.
    Item elsewhere;
    elsewhere.vaultID = QStringLiteral("p|x|empty");
    KindTemplates::prepare(elsewhere, {mine, active, true});
    EXPECT_EQ(elsewhere.username, QString());

    // The five fields show that prepare applies the template too, while the username is left alone
    // for a card.
    Item card = ofKind(ItemKind::card);
    KindTemplates::prepare(card, {mine, active, true});
    EXPECT_EQ(card.username, QString());
    EXPECT_EQ(card.extra.size(), 5);

    Item homeless;
    KindTemplates::prepare(homeless, {std::nullopt, {}, true});
    EXPECT_EQ(homeless.vaultID, QString());
}

TEST(KindTemplates, TiesGoToTheFirstMet)
{
    const QString v = QStringLiteral("p|o|z");
    QList<Item> items;
    // After three items "a" leads by two to one, and "b" draws level only with the fourth. The tie
    // goes to the name seen first, not to the one that reached two first.
    for (const char* name : {"b", "a", "a", "b"}) {
        Item item;
        item.vaultID = v;
        item.username = QString::fromLatin1(name);
        items.append(item);
    }
    EXPECT_EQ(KindTemplates::mostUsedUsername(items, v), QStringLiteral("b"));
    EXPECT_EQ(KindTemplates::mostUsedUsername(items, QStringLiteral("other")), std::nullopt);
}

} // namespace
