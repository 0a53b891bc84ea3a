/*
 * Checks, without building a widget, what the detail view's model derives from an item: which rows
 * exist, their order and dividers, what each displays or copies, and which websites become links.
 * Tests make an Item in memory, hand it to an ItemDetailModel with the always-show flag, and read
 * the row lists back. A row carries its real text, while masking is decided when the model is
 * asked for the display value. Helpers that need no item, such as masked and websiteRow, are
 * called statically.
 */
#include "items/detail/ItemDetailModel.h"

#include <gtest/gtest.h>

namespace {

using Role = DetailRow::Role;

Item login(const QString& username, const QString& password)
{
    Item item(QStringLiteral("네이버"));
    item.username = username;
    item.password = password;
    return item;
}

// Cuts each row down to its role and divider flag, so one comparison settles order, count and
// dividers together.
QList<std::pair<Role, bool>> roles(const QList<DetailRow>& rows)
{
    QList<std::pair<Role, bool>> out;
    for (const DetailRow& row : rows) {
        out.append({row.role, row.dividerAbove});
    }
    return out;
}

TEST(ItemDetailModel, MaskCountsUserPerceivedCharactersBetweenEightAndSixteen)
{
    struct Case
    {
        QString text;
        int bullets;
    };
    // The bullet count is held between 8 and 16: 3 characters give 8 bullets, 40 give 16, and 10
    // stay 10. Each family emoji is 11 UTF-16 units but one perceived character, so two of them
    // and seven letters make 9; counting units would give 29 and so 16 bullets.
    const Case cases[] = {
        {QStringLiteral("abc"), 8},
        {QString(40, QLatin1Char('x')), 16},
        {QStringLiteral("0123456789"), 10},
        // Decomposed Hangul syllables: twelve jamo, ten perceived characters.
        {QString::fromUtf16(u"\u1112\u1161\u11AB\u1100\u1173\u11AF") + QStringLiteral("12345678"), 10},
        {QStringLiteral("👨‍👩‍👧‍👦👨‍👩‍👧‍👦abcdefg"), 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemDetailModel::masked(c.text), QString(c.bullets, QChar(0x2022))) << c.text.toStdString();
    }
}

TEST(ItemDetailModel, RevealShowsSecretsMonospacedAndAlwaysShowHidesTheEye)
{
    Item item = login(QStringLiteral("me"), QStringLiteral("abc"));
    item.extra = {Field {QUuid::createUuid(), QStringLiteral("PIN"), QStringLiteral("1234"), true, std::nullopt},
        Field {QUuid::createUuid(), QStringLiteral("메모"), QStringLiteral("hi"), false, false}};
    ItemDetailModel model(item, false);
    const DetailRow password = model.credentialRows().at(1);
    const DetailRow pin = model.fieldRows().at(0);
    const DetailRow plain = model.fieldRows().at(1);
    EXPECT_EQ(model.displayValue(password), QString(8, QChar(0x2022)));
    EXPECT_EQ(model.tracking(password), 1.0);
    EXPECT_EQ(model.tracking(pin), 0.0);
    EXPECT_EQ(model.displayValue(pin), QString(8, QChar(0x2022)));
    EXPECT_EQ(password.copyText, QStringLiteral("abc")) << "a click copies the real text";
    EXPECT_EQ(pin.copyText, QStringLiteral("1234"));
    EXPECT_TRUE(model.hasEyeButton());
    // The rows fetched earlier stay usable: the reveal state lives in the model, and displayValue
    // consults it on each call, so the same row objects now read in clear.
    model.toggleReveal();
    EXPECT_EQ(model.displayValue(password), QStringLiteral("abc"));
    EXPECT_EQ(model.displayValue(pin), QStringLiteral("1234"));
    EXPECT_TRUE(model.monospaced(password));
    EXPECT_FALSE(model.monospaced(plain));

    ItemDetailModel always(item, true);
    EXPECT_FALSE(always.hasEyeButton());
    EXPECT_EQ(always.displayValue(always.credentialRows().at(1)), QStringLiteral("abc"));
    EXPECT_TRUE(always.monospaced(always.credentialRows().at(1)));
}

TEST(ItemDetailModel, CredentialRowsAndTheirDividers)
{
    // A code row has its divider even as the only row, whereas a password row standing first has
    // none.
    Item codeOnly(QStringLiteral("x"));
    codeOnly.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    EXPECT_EQ(roles(ItemDetailModel(codeOnly, false).credentialRows()),
        (QList<std::pair<Role, bool>> {{Role::oneTimeCode, true}}));

    EXPECT_EQ(roles(ItemDetailModel(login(QString(), QStringLiteral("pw")), false).credentialRows()),
        (QList<std::pair<Role, bool>> {{Role::password, false}}));

    Item full = login(QStringLiteral("me"), QStringLiteral("pw"));
    full.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    full.urls = {QStringLiteral("naver.com"), QStringLiteral("https://m.naver.com/login")};
    ItemDetailModel model(full, false);
    EXPECT_EQ(model.credentialCount(), 5);
    EXPECT_EQ(roles(model.credentialRows()),
        (QList<std::pair<Role, bool>> {{Role::username, false}, {Role::password, true}, {Role::oneTimeCode, true},
            {Role::website, true}, {Role::website, true}}));
    EXPECT_EQ(ItemDetailModel(Item(QStringLiteral("빈 것")), false).credentialCount(), 0);
}

TEST(ItemDetailModel, Websites)
{
    // No shown value means the entry yields no row at all; no link means the row exists but offers
    // nothing to open.
    struct Case
    {
        QString entry;
        std::optional<QString> shown;
        std::optional<QString> link;
    };
    const Case cases[] = {
        {QStringLiteral("naver.com/login?x=1"), QStringLiteral("naver.com"),
            QStringLiteral("https://naver.com/login?x=1")},
        {QStringLiteral("http://example.org"), QStringLiteral("example.org"), QStringLiteral("http://example.org")},
        {QStringLiteral("https://한국.kr"), QStringLiteral("xn--3e0b707e.kr"), QStringLiteral("https://한국.kr")},
        // Other schemes stay text that can be copied, never something the desktop opens.
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("file:///etc/passwd"), std::nullopt},
        {QStringLiteral("javascript://example.com/%0Aalert(1)"), QStringLiteral("example.com"), std::nullopt},
        {QStringLiteral("ftp://files.example.org"), QStringLiteral("files.example.org"), std::nullopt},
        {QStringLiteral("https://[nope"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto row = ItemDetailModel::websiteRow(c.entry);
        ASSERT_EQ(row.has_value(), c.shown.has_value()) << c.entry.toStdString();
        if (!row) {
            continue;
        }
        EXPECT_EQ(row->value, *c.shown) << c.entry.toStdString();
        EXPECT_EQ(row->copyText, c.entry);
        EXPECT_EQ(row->copyLabel, QStringLiteral("웹사이트"));
        EXPECT_EQ(row->link ? std::optional<QString>(row->link->toString()) : std::nullopt, c.link)
            << c.entry.toStdString();
    }
}

TEST(ItemDetailModel, StrengthPillOnlyForWeakPasswords)
{
    // Length alone does not earn a pass: this password has 17 characters and is still weak, while
    // the 16 mixed ones below get no pill.
    EXPECT_EQ(ItemDetailModel::strengthPill(QStringLiteral("password123456789")), QStringLiteral("약함"));
    EXPECT_EQ(ItemDetailModel::strengthPill(QStringLiteral("Zq8!vR2#mK9@wL4$")), std::nullopt);
    EXPECT_EQ(ItemDetailModel::strengthLabel(0), QStringLiteral("매우 약함"));
    EXPECT_EQ(ItemDetailModel::strengthLabel(2), QStringLiteral("보통"));
}

TEST(ItemDetailModel, CustomFieldsLeaveOutFormFields)
{
    Item item(QStringLiteral("x"));
    // Only a last member of true drops a field; unset and false both keep it. A field without a
    // name displays a single space as its label but leaves the copy label empty.
    item.extra = {Field {QUuid::createUuid(), QString(), QStringLiteral("v"), false, std::nullopt},
        Field {QUuid::createUuid(), QStringLiteral("login_id"), QStringLiteral("me"), false, true},
        Field {QUuid::createUuid(), QStringLiteral("b"), QStringLiteral("w"), false, false}};
    const QList<DetailRow> rows = ItemDetailModel(item, false).fieldRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].label, QStringLiteral(" "));
    EXPECT_EQ(rows[0].copyLabel, QString()) << "the toast then reads \" 복사됨\"";
    EXPECT_FALSE(rows[0].dividerAbove);
    EXPECT_EQ(rows[1].label, QStringLiteral("b"));
    EXPECT_TRUE(rows[1].dividerAbove);

    // Index 2 goes before index 0 because removing the front first would leave no index 2. Only
    // the form field remains, so no row is made.
    item.extra.removeAt(2);
    item.extra.removeAt(0);
    EXPECT_TRUE(ItemDetailModel(item, false).fieldRows().isEmpty());
}

TEST(ItemDetailModel, PicturesAreTellByTheirLastExtension)
{
    // The extension is matched without regard to case and taken after the last dot of the last
    // path part: dir.png/file has none, and .png counts as a bare name.
    const std::pair<const char*, bool> cases[] = {{"scan.JPG", true}, {"a.jpeg.pdf", false}, {"README", false},
        {"photo.heic", true}, {"x.webp", true}, {"x.TIFF", true}, {".png", false}, {"dir.png/file", false}};
    for (const auto& [name, picture] : cases) {
        EXPECT_EQ(ItemDetailModel::isPicture(QString::fromUtf8(name)), picture) << name;
    }
    Item item(QStringLiteral("x"));
    // The name decides the list: a.png goes among the pictures, b.pdf among the file rows, where
    // the label carries the size.
    item.attachments
        = {{QUuid::createUuid(), QStringLiteral("a.png"), 10}, {QUuid::createUuid(), QStringLiteral("b.pdf"), 1500}};
    ItemDetailModel model(item, false);
    EXPECT_EQ(model.pictures().size(), 1);
    ASSERT_EQ(model.fileRows().size(), 1);
    EXPECT_EQ(model.fileRows()[0].value, QStringLiteral("b.pdf"));
    EXPECT_EQ(model.fileRows()[0].label, QStringLiteral("2 KB"));
}

TEST(ItemDetailModel, HistoryNotesAndDates)
{
    Item note(QStringLiteral("메모"));
    note.kind = ItemKind::note;
    note.passwordHistory = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    ItemDetailModel model(note, false);
    EXPECT_FALSE(model.notesHaveHeader());
    EXPECT_TRUE(ItemDetailModel(login({}, {}), false).notesHaveHeader());
    EXPECT_EQ(model.historyTitle(), QStringLiteral("이전 비밀번호 3개"));
    EXPECT_EQ(model.historyRows().at(2).copyLabel, QStringLiteral("이전 비밀번호"));
    EXPECT_TRUE(model.monospaced(model.historyRows().at(0)));
    // Only the prefixes are compared, so the test does not depend on the date that follows.
    EXPECT_TRUE(model.modifiedLine().startsWith(QStringLiteral("수정 ")));
    EXPECT_TRUE(model.createdLine().startsWith(QStringLiteral("만든 날 ")));
}

} // namespace
