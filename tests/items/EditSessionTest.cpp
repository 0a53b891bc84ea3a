/*
 * Exercises the state behind the item edit form without any widgets. A session is built from an
 * item and a StoreView, a snapshot of what the store knows; edits change the session's own item,
 * and rows() derives from it what the form shows. save() and forTrash() produce an Outcome, which
 * handTo() passes to a callback standing for the store. Whether the item's id is among the stored
 * ids separates new from saved items, which affects the delete button and the choice of vault.
 */
#include "items/edit/EditSession.h"

#include "items/edit/KindTemplates.h"
#include "items/look/SystemColor.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kGaram = QStringLiteral("p|__defaultOwner__|garam");
const QString kNarae = QStringLiteral("p|__defaultOwner__|narae");

// Builds the snapshot a session is given. An id in stored marks that item as already saved, and
// vaults chooses between one vault and two, which decides whether the owner row appears.
EditSession::StoreView store(QSet<QUuid> stored = {}, int vaults = 2)
{
    EditSession::StoreView view;
    view.vaults = {VaultInfo {QStringLiteral("가람"), {QStringLiteral("garam"), QStringLiteral("__defaultOwner__")}}};
    if (vaults > 1) {
        view.vaults.append(
            VaultInfo {QStringLiteral("나래"), {QStringLiteral("narae"), QStringLiteral("__defaultOwner__")}});
    }
    view.storedIDs = std::move(stored);
    view.myVaultKey = kGaram;
    // Only usernames beginning with "narae" get a suggestion, so a test chooses through the
    // username whether save() has another vault to move to.
    view.suggestedVaultKey = [](const QString& username) -> std::optional<QString> {
        if (username.startsWith(QStringLiteral("narae"))) {
            return kNarae;
        }
        return std::nullopt;
    };
    return view;
}

// Gives an item as the form would open it: prepare() adds the kind's template fields, five for a
// card, and the item starts in kGaram.
Item newOfKind(ItemKind kind)
{
    Item item;
    item.kind = kind;
    KindTemplates::prepare(item, {kGaram, {}, true});
    return item;
}

TEST(EditSession, RowsFollowTheKindAndTheValues)
{
    // With a single vault there is no owner to choose, so the row disappears.
    EXPECT_TRUE(EditSession(newOfKind(ItemKind::login), store({}, 2)).rows().owner);
    EXPECT_FALSE(EditSession(newOfKind(ItemKind::login), store({}, 1)).rows().owner);

    const EditSession::Rows login = EditSession(newOfKind(ItemKind::login), store()).rows();
    EXPECT_TRUE(login.username && login.password && login.oneTimeCode && login.website && login.notesField);
    EXPECT_EQ(login.titleLabel, QStringLiteral("이름"));
    EXPECT_FALSE(login.deleteButton);

    EditSession card(newOfKind(ItemKind::card), store());
    EditSession::Rows rows = card.rows();
    EXPECT_FALSE(rows.username || rows.password || rows.oneTimeCode || rows.website);
    EXPECT_EQ(rows.fields.size(), 5);
    EXPECT_TRUE(rows.addField && rows.notesField);
    // The username is entered while the kind is login and must survive the change back to card.
    // The field count also stays at 5, so returning to a kind does not add its template a second
    // time.
    card.setKind(ItemKind::login);
    card.item().username = QStringLiteral("me");
    card.setKind(ItemKind::card);
    EXPECT_TRUE(card.rows().username) << "a card with a username shows it";
    EXPECT_TRUE(card.rows().fields.size() == 5);

    // Unlike a card, a note or document hides the username even when it holds a value.
    for (ItemKind kind : {ItemKind::note, ItemKind::document}) {
        Item item = newOfKind(kind);
        item.username = QStringLiteral("hidden");
        const EditSession::Rows r = EditSession(item, store()).rows();
        EXPECT_TRUE(r.notesEditor);
        EXPECT_FALSE(r.username || r.password || r.website || r.addField || r.notesField);
        EXPECT_TRUE(r.fields.isEmpty());
        EXPECT_EQ(r.titleLabel, kind == ItemKind::note ? QStringLiteral("제목") : QStringLiteral("이름"));
    }

    Item stored = newOfKind(ItemKind::login);
    EXPECT_TRUE(EditSession(stored, store({stored.id})).rows().deleteButton);
}

TEST(EditSession, FormFieldsAreNeitherShownNorDropped)
{
    Item item = newOfKind(ItemKind::login);
    // The last member is the optional form flag. The field flagged true is hidden but survives
    // saving with an empty value; the unset one is shown but dropped on save because its value is
    // empty; the last is shown and kept because it has a value. So two rows are shown and two
    // fields saved, but not the same two.
    item.extra = {Field {QUuid::createUuid(), QStringLiteral("f"), QString(), false, true},
        Field {QUuid::createUuid(), QStringLiteral("typed label"), QString(), false, std::nullopt},
        Field {QUuid::createUuid(), QStringLiteral("kept"), QStringLiteral("v"), false, false}};
    item.title = QStringLiteral("x");
    EditSession session(item, store());
    EXPECT_EQ(session.rows().fields.size(), 2);
    const Item saved = session.save().item;
    ASSERT_EQ(saved.extra.size(), 2);
    EXPECT_EQ(saved.extra[0].form, true);
    EXPECT_EQ(saved.extra[1].label, QStringLiteral("kept"));
}

TEST(EditSession, TitleDecidesWhetherItCanSave)
{
    EditSession session(newOfKind(ItemKind::login), store());
    EXPECT_FALSE(session.canSave());
    // A single space is enough: the title is not trimmed before the check.
    session.item().title = QStringLiteral(" ");
    EXPECT_TRUE(session.canSave());
}

TEST(EditSession, ReturnSavesLikeDoneAndNeverTrashes)
{
    for (const bool stored : {false, true}) {
        Item item = newOfKind(ItemKind::login);
        EditSession session(item, store(stored ? QSet<QUuid> {item.id} : QSet<QUuid> {}));
        EXPECT_EQ(session.rows().deleteButton, stored);
        // With an empty title the return key does nothing, whether or not the item is stored. Once
        // there is a title it saves, even where the delete button is shown.
        EXPECT_EQ(session.returnKey(), EditSession::ReturnKey::nothing) << "\"완료\" is disabled: nothing";
        session.item().title = QStringLiteral("네이버");
        EXPECT_EQ(session.returnKey(), EditSession::ReturnKey::save) << (stored ? "a saved item" : "a new item");
    }
}

TEST(EditSession, WebsiteFieldReplacesTheWholeList)
{
    Item item = newOfKind(ItemKind::login);
    item.urls = {QStringLiteral("a.com"), QStringLiteral("b.com")};
    EditSession session(item, store());
    EXPECT_EQ(session.websiteText(), QStringLiteral("a.com"));
    EXPECT_EQ(session.item().urls.size(), 2) << "left alone, both stay";
    // The form shows only the first address, but an edit replaces the whole list, so b.com goes
    // too. The text is kept with its spaces, and empty text leaves an empty list rather than one
    // empty entry.
    session.setWebsiteText(QStringLiteral(" c.com "));
    EXPECT_EQ(session.item().urls, QStringList {QStringLiteral(" c.com ")});
    session.setWebsiteText(QString());
    EXPECT_TRUE(session.item().urls.isEmpty());
}

TEST(EditSession, StrengthLine)
{
    struct Case
    {
        QString password;
        QString text;
        QColor color;
    };
    // The weak password has 17 characters and the strong one 16, so length alone cannot give these
    // results.
    const Case cases[] = {
        {QStringLiteral("password123456789"), QStringLiteral("약함"), SystemColor::orange()},
        {QStringLiteral("Zq8!vR2#mK9@wL4$"), QStringLiteral("매우 강함"), SystemColor::green()},
    };
    EditSession session(newOfKind(ItemKind::login), store());
    // Without a password there is no line at all, not one that says weak.
    EXPECT_FALSE(session.strengthLine());
    for (const Case& c : cases) {
        session.item().password = c.password;
        ASSERT_TRUE(session.strengthLine());
        EXPECT_EQ(session.strengthLine()->text, c.text);
        EXPECT_EQ(session.strengthLine()->color, c.color);
    }
}

TEST(EditSession, FilesAddedAndRemoved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("여권.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 body");
    file.close();

    Item item = newOfKind(ItemKind::passport);
    // The stored attachment is only a description with an id, a name and a size; its body is not
    // in the session.
    const Attachment stored {QUuid::createUuid(), QStringLiteral("old.png"), 5};
    item.attachments = {stored};
    EditSession session(item, store({item.id}));

    // Adding the same path twice is allowed and gives two attachments. They need separate ids
    // because removal goes by id.
    session.addFile(path);
    session.addFile(path);
    ASSERT_EQ(session.newFiles().size(), 2);
    EXPECT_NE(session.newFiles()[0].first.id, session.newFiles()[1].first.id);
    EXPECT_EQ(session.newFiles()[0].first.name, QStringLiteral("여권.pdf"));
    // The 13 bytes are the 8 of "%PDF-1.4", one space and the 4 of "body".
    EXPECT_EQ(session.newFiles()[0].first.size, 13);
    EXPECT_EQ(session.newFiles()[0].second, QByteArray("%PDF-1.4 body"));

    session.addFile(dir.filePath(QStringLiteral("없는 파일.txt")));
    EXPECT_EQ(session.fileError(), QStringLiteral("없는 파일.txt을(를) 읽지 못했어요."));
    // The unreadable file adds nothing: one stored and two new attachments make 3.
    EXPECT_EQ(session.item().attachments.size(), 3);

    session.removeAttachment(session.newFiles()[0].first.id);
    EXPECT_EQ(session.newFiles().size(), 1);
    EXPECT_TRUE(session.removed().isEmpty()) << "a body added here never left the machine";
    // A stored attachment is listed in removed(), while one added in this session just disappears
    // from newFiles(). Of the three attachments one is left.
    session.removeAttachment(stored.id);
    EXPECT_EQ(session.removed(), QList<Attachment> {stored});
    EXPECT_EQ(session.item().attachments.size(), 1);

    session.addFile(path);
    EXPECT_EQ(session.fileError(), std::nullopt);
}

TEST(EditSession, SaveSuggestsAnOwnerOnlyForNewItemsInTheDefaultVault)
{
    Item fresh = newOfKind(ItemKind::login);
    fresh.title = QStringLiteral("x");
    fresh.username = QStringLiteral("narae@x.kr");
    // The suggestion applies here because the item is new and still in kGaram, the vault named by
    // myVaultKey. The two cases below each break one of these conditions and keep their vault.
    EXPECT_EQ(EditSession(fresh, store()).save().item.vaultID, kNarae);

    Item picked = fresh;
    picked.vaultID = QStringLiteral("s|other|household");
    EXPECT_EQ(EditSession(picked, store()).save().item.vaultID, picked.vaultID);

    EXPECT_EQ(EditSession(fresh, store({fresh.id})).save().item.vaultID, kGaram) << "stored items are never moved";
}

TEST(EditSession, DeleteHandsTheEditsToTheStoresTrash)
{
    Item item = newOfKind(ItemKind::card);
    item.title = QStringLiteral("카드");
    EditSession session(item, store({item.id}));
    session.item().notes = QStringLiteral("바꿈");
    const EditSession::Outcome outcome = session.forTrash();
    EXPECT_FALSE(outcome.item.trashed) << "the store's trash sets the flag";
    EXPECT_EQ(outcome.item.notes, QStringLiteral("바꿈"));
    // The card's five template fields are still empty; save() would drop them, but forTrash()
    // keeps them.
    EXPECT_EQ(outcome.item.extra.size(), 5) << "no dropping of empty fields on delete";
}

// A store that could not write the change (a full disk): the form keeps everything and says why;
// the next "완료" that goes through clears it.
TEST(EditSession, ARefusedSaveKeepsTheFormAndSaysWhy)
{
    EditSession session(newOfKind(ItemKind::login), store());
    session.item().title = QStringLiteral("은행");
    QList<EditSession::Outcome> handed;
    bool writes = false;
    // Stands for the store: it records each outcome it is handed, and its return value says
    // whether the write succeeded.
    const auto vault = [&](const EditSession::Outcome& outcome) {
        handed.append(outcome);
        return writes;
    };
    EXPECT_FALSE(session.handTo(vault, session.save()));
    EXPECT_EQ(session.saveError(),
        QStringLiteral("디스크에 쓸 수 없어 저장하지 못했어요. 저장 공간을 확인한 뒤 다시 저장해 주세요."));
    EXPECT_EQ(session.item().title, QStringLiteral("은행"));
    // A delete takes the same path as a save, so a refusal is reported in the same way. The second
    // outcome still carries the title, which shows that the first refusal did not empty the form.
    EXPECT_FALSE(session.handTo(vault, session.forTrash()));
    ASSERT_EQ(handed.size(), 2);
    EXPECT_TRUE(handed.at(1).item.title == QStringLiteral("은행"));
    writes = true;
    EXPECT_TRUE(session.handTo(vault, session.save()));
    EXPECT_EQ(session.saveError(), std::nullopt);
}

TEST(EditSession, CustomFieldEditing)
{
    EditSession session(newOfKind(ItemKind::login), store());
    session.addField();
    ASSERT_EQ(session.item().extra.size(), 1);
    // A copy, so the id can still be used after the list has changed. The unset form flag matters:
    // a field flagged true would not be shown.
    const Field added = session.item().extra.first();
    EXPECT_EQ(added.label, QString());
    EXPECT_FALSE(added.secret);
    EXPECT_EQ(added.form, std::nullopt);
    session.setFieldLabel(added.id, QStringLiteral("회원 번호"));
    session.setFieldValue(added.id, QStringLiteral("42"));
    EXPECT_EQ(session.item().extra.first().value, QStringLiteral("42"));
    session.removeField(added.id);
    EXPECT_TRUE(session.item().extra.isEmpty());
}

} // namespace
