/*
 * Drives the item widgets, from the detail view, edit form and password generator to the code row,
 * owner menu and list, by clicks and keys, then checks labels, store, pasteboard and the files
 * left behind. The fixture supplies the store with its vaults, a clock the tests advance by hand,
 * and a context through which widgets report errors and open links. Tests that need stored items
 * seed them first, then build the widget and find its controls by object name. Because fetches and
 * rebuilds may finish in a later turn of the event loop, tests call settle before looking at such
 * results.
 */
#include "core/VaultError.h"
#include "items/ItemListModel.h"
#include "items/ItemRowDelegate.h"
#include "items/ItemRowModel.h"
#include "items/detail/AttachmentPicture.h"
#include "items/detail/AttachmentPreview.h"
#include "items/detail/FieldRow.h"
#include "items/detail/ItemDetailView.h"
#include "items/detail/TOTPRow.h"
#include "items/edit/GeneratorView.h"
#include "items/edit/ItemEditView.h"
#include "items/edit/OwnerMoveMenu.h"
#include "items/look/Card.h"
#include "items/look/Favicons.h"
#include "items/look/ItemIcon.h"
#include "shared/items/GeneratorSettings.h"
#include "support/fakes/ScriptedHttpClient.h"
#include "support/items/ItemViewsFixture.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The 40-character password is long enough to reach the 16-bullet cap. Of the two websites the
// first becomes a link and the file: entry must not. With username and password they make four
// credential rows.
Item loginIn(const VaultInfo& vault)
{
    Item item(QStringLiteral("네이버"));
    item.vaultID = vaultKey(vault);
    item.username = QStringLiteral("garam@naver.com");
    item.password = QString(40, QLatin1Char('k'));
    item.urls = {QStringLiteral("naver.com/login"), QStringLiteral("file:///etc/passwd")};
    return item;
}

// Events posted while one round is processed may only run in the next, so a resuming coroutine or
// a queued rebuild can need more than one round. Three rounds cover short chains without waiting
// for real time.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

class ItemWidgets : public ItemViewsFixture
{
};

TEST_F(ItemWidgets, DetailMasksCopiesAndShowsTheToast)
{
    const Item item = loginIn(garam);
    seed({item});
    ItemDetailView view(context(), item);
    view.resize(700, 800);
    view.show();
    auto* password = view.findChild<QLabel*>(QStringLiteral("passwordValue"));
    ASSERT_TRUE(password);
    EXPECT_EQ(password->text(), QString(16, QChar(0x2022)));
    // The click goes to the row around the label, since it is the FieldRow that carries the copy
    // action.
    auto* row = qobject_cast<FieldRow*>(password->parentWidget());
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(pasteboard.text(), item.password) << "the real password, not the bullets";
    auto* toast = view.findChild<QLabel*>(QStringLiteral("toast"));
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), QStringLiteral("비밀번호 복사됨"));
    auto* check = view.findChild<QLabel*>(QStringLiteral("toastSymbol"));
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isVisible());
    EXPECT_FALSE(check->pixmap().isNull()) << "checkmark.circle.fill before the label";
    // The toast's lifetime runs on the store's clock, so moving that clock by 1.5 seconds hides it
    // with no real wait.
    store->clock().advanceSeconds(1.5);
    EXPECT_FALSE(toast->isVisible());

    auto* eye = view.findChild<QToolButton*>(QStringLiteral("eyeButton"));
    ASSERT_TRUE(eye);
    eye->click();
    // Looked up afresh rather than through the earlier pointer, which would dangle if revealing
    // rebuilt the row.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("passwordValue"))->text(), item.password);
    // Showing an item in the detail view also puts it first among the recent ones, stored as an
    // upper-case UUID without braces.
    EXPECT_EQ(store->sharedDefaults().stringListValue(QStringLiteral("recentIDs")).value(0),
        item.id.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(ItemWidgets, OnlyWebAddressesAreOpened)
{
    const Item item = loginIn(garam);
    seed({item});
    ItemDetailView view(context(), item);
    const QList<QToolButton*> links = view.findChildren<QToolButton*>(QStringLiteral("linkButton"));
    ASSERT_EQ(links.size(), 1) << "the file: entry shows as text without a link";
    links.first()->click();
    EXPECT_EQ(opened, QList<QUrl> {QUrl(QStringLiteral("https://naver.com/login"))});
    EXPECT_EQ(view.model().credentialRows().size(), 4);
}

TEST_F(ItemWidgets, ShowPasswordsRemovesTheEyeAndTrashRemovesTheOwnerMenu)
{
    Item item = loginIn(garam);
    item.trashed = true;
    seed({item});
    // Set before the view is built, so the password is in clear from the start and there is
    // nothing for an eye button to toggle.
    store->sharedDefaults().setValue(QStringLiteral("showPasswords"), true);
    ItemDetailView view(context(), item);
    EXPECT_FALSE(view.findChild<QToolButton*>(QStringLiteral("eyeButton")));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("passwordValue"))->text(), item.password);
    // A trashed item can still be edited, but neither moved to another owner nor trashed a second
    // time from here.
    EXPECT_FALSE(view.findChild<OwnerMoveMenu*>());
    EXPECT_FALSE(view.findChild<QToolButton*>(QStringLiteral("trashButton")));
    EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("editButton")));
}

TEST_F(ItemWidgets, TrashButtonSavesATrashedCopy)
{
    const Item item = loginIn(garam);
    seed({item});
    ItemDetailView view(context(), item);
    view.findChild<QToolButton*>(QStringLiteral("trashButton"))->click();
    // The count stays at one: trashing writes the item back with the flag set, instead of removing
    // it or adding a second.
    ASSERT_EQ(store->vault().items().size(), 1);
    EXPECT_TRUE(store->vault().items().first().trashed);
}

TEST_F(ItemWidgets, PicturesDecodeOnceAndTheirOpenedFileGoes)
{
    Item item = loginIn(garam);
    const Attachment photo {QUuid::createUuid(), QStringLiteral("scan.PNG"), 100};
    const Attachment broken {QUuid::createUuid(), QStringLiteral("fake.jpg"), 5};
    item.attachments = {photo, broken};
    seed({item});
    QTemporaryDir dir;
    int fetches = 0;
    QStringList written;
    ItemViewContext ctx = context();
    // Writes a body to a file and returns its address, counting the calls. The lambda is a
    // coroutine that reaches its captures by reference, so the closure and the captured locals
    // must live as long as a task runs; the parameters are taken by value and live in the
    // coroutine's own frame.
    ctx.openAttachment = [&](Attachment attachment, Item) -> QCoro::Task<QUrl> {
        ++fetches;
        const QString path = dir.filePath(attachment.name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(attachment.id == photo.id ? pngBytes(40, 80) : QByteArray("not a picture"));
        file.close();
        written.append(path);
        co_return QUrl::fromLocalFile(path);
    };
    {
        // The inner scope destroys the view before the files are checked. The 40 by 80 picture
        // keeps its proportions, so a width of 200 asks for a height of 400; the file that cannot
        // be decoded keeps the fixed placeholder height.
        ItemDetailView view(ctx, item);
        settle();
        const QList<AttachmentPicture*> shown = view.findChildren<AttachmentPicture*>();
        ASSERT_EQ(shown.size(), 2);
        EXPECT_TRUE(shown[0]->hasImage());
        EXPECT_EQ(shown[0]->heightForWidth(200), 400);
        EXPECT_FALSE(shown[1]->hasImage());
        EXPECT_EQ(shown[1]->heightForWidth(200), AttachmentPicture::kPlaceholderHeight);
    }
    for (const QString& path : written) {
        EXPECT_FALSE(QFile::exists(path)) << "the decrypted body stays on disk: " << path.toStdString();
    }
    // The first view made two fetches, one per attachment; this one adds a single fetch, which
    // brings the count to 3.
    ItemDetailView again(ctx, item);
    settle();
    EXPECT_TRUE(again.findChildren<AttachmentPicture*>().at(0)->hasImage());
    EXPECT_EQ(fetches, 3) << "the picture comes from the cache; the broken one is tried again";
}

TEST_F(ItemWidgets, OpenedFilesAreRemovedWhenTheirPreviewCloses)
{
    Item item = loginIn(garam);
    const Attachment notes {QUuid::createUuid(), QStringLiteral("recovery-codes.txt"), 20};
    const Attachment binary {QUuid::createUuid(), QStringLiteral("contract.pdf"), 20};
    item.attachments = {notes, binary};
    seed({item});
    QTemporaryDir dir;
    ItemViewContext ctx = context();
    ctx.openAttachment = [&](Attachment attachment, Item) -> QCoro::Task<QUrl> {
        const QString path = dir.filePath(attachment.name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The explicit length keeps the bytes after the text. Without it QByteArray would stop at
        // the first NUL, and the 9 bytes left would be plain text.
        file.write(attachment.id == notes.id ? QByteArray("1234-5678\n") : QByteArray("%PDF-1.7\n\0\1\2", 13));
        file.close();
        co_return QUrl::fromLocalFile(path);
    };
    ItemDetailView view(ctx, item);
    // QPointer turns null when the preview is deleted, so shown cannot keep a stale address.
    QPointer<AttachmentPreview> shown;
    QObject::connect(&view, &ItemDetailView::previewOpened, [&](AttachmentPreview* preview) { shown = preview; });
    view.showAttachment(notes);
    settle();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(QFile::exists(dir.filePath(notes.name)));
    shown->close();
    settle();
    EXPECT_FALSE(QFile::exists(dir.filePath(notes.name)));
    EXPECT_EQ(view.opening(), std::nullopt);

    // Here no preview of the application's own takes the file, so its address is passed on to the
    // fixture's preview object, which records it.
    view.showAttachment(binary);
    settle();
    EXPECT_EQ(preview.shown(), QList<QUrl> {QUrl::fromLocalFile(dir.filePath(binary.name))})
        << "what the application cannot show goes to the desktop's viewer";
}

TEST_F(ItemWidgets, AFailedFetchIsReported)
{
    Item item = loginIn(garam);
    const Attachment gone {QUuid::createUuid(), QStringLiteral("gone.pdf"), 20};
    item.attachments = {gone};
    seed({item});
    ItemViewContext ctx = context();
    ctx.openAttachment = [](Attachment, Item) -> QCoro::Task<QUrl> {
        // The co_return below is never reached, but it makes the lambda a coroutine. Without it
        // the exception would leave the call itself; as a coroutine the failure is stored in the
        // task and surfaces where the task is awaited.
        throw VaultException(VaultError::missingFile);
        co_return QUrl();
    };
    ItemDetailView view(ctx, item);
    view.showAttachment(gone);
    settle();
    EXPECT_EQ(errors, QStringList {QStringLiteral("파일을 찾을 수 없어요.")});
    // A failed fetch must also clear the opening state, or the attachment would still count as
    // being opened.
    EXPECT_EQ(view.opening(), std::nullopt);
}

TEST_F(ItemWidgets, CodeRowFollowsTheClock)
{
    store->clock().advanceSeconds(0);
    SteppedClock& clock = store->clock();
    QString copied;
    TOTPRow row(
        QStringLiteral("JBSWY3DPEHPK3PXP"), [&](const QString& code) { copied = code; }, clock);
    ASSERT_TRUE(row.ring());
    const qint64 left = row.ring()->secondsLeft;
    clock.advanceSeconds(1);
    row.tick();
    // With 1 second left the next second starts a new 30-second period, so the count jumps to 30;
    // otherwise it falls by one, say from 17 to 16.
    EXPECT_EQ(row.ring()->secondsLeft, left == 1 ? 30 : left - 1);
    QTest::mouseClick(row.findChild<FieldRow*>(), Qt::LeftButton);
    EXPECT_EQ(copied, row.ring()->code);
    EXPECT_EQ(copied.size(), 7);

    TOTPRow invalid(QStringLiteral("not base32!"), {}, clock);
    // Shown first, because a child of a hidden parent is never visible and the check below would
    // pass for the wrong reason.
    invalid.show();
    EXPECT_FALSE(invalid.ring());
    EXPECT_FALSE(invalid.findChild<FieldRow*>()->isVisible());
}

TEST_F(ItemWidgets, EditFormRowsFollowKindAndValues)
{
    Item card;
    card.kind = ItemKind::card;
    ItemEditView form(context(), card);
    form.show();
    settle();
    EXPECT_FALSE(form.findChild<QLineEdit*>(QStringLiteral("username")));
    EXPECT_FALSE(form.findChild<QLineEdit*>(QStringLiteral("password")));
    // An empty card starts with five prepared field rows, and with no title yet the done button
    // stays disabled. The item was never put in the store, so no delete button is offered.
    EXPECT_EQ(form.findChildren<QLineEdit*>(QStringLiteral("fieldLabel")).size(), 5);
    EXPECT_TRUE(form.findChild<QComboBox*>(QStringLiteral("owner"))) << "three vaults: the owner picker shows";
    EXPECT_FALSE(form.findChild<QPushButton*>(QStringLiteral("done"))->isEnabled());
    EXPECT_FALSE(form.findChild<QPushButton*>(QStringLiteral("delete")));

    // Index 0 brings up the login rows. The card's five rows were still blank, so they go with the
    // kind instead of staying behind as empty custom fields.
    form.findChild<QComboBox*>(QStringLiteral("kind"))->setCurrentIndex(0);
    settle();
    auto* password = form.findChild<QLineEdit*>(QStringLiteral("password"));
    ASSERT_TRUE(password);
    EXPECT_EQ(form.findChildren<QLineEdit*>(QStringLiteral("fieldLabel")).size(), 0);
    password->setText(QStringLiteral("password123456789"));
    auto* strength = form.findChild<QLabel*>(QStringLiteral("strength"));
    EXPECT_TRUE(strength->isVisibleTo(&form));
    EXPECT_EQ(strength->text(), QStringLiteral("약함"));
    password->clear();
    EXPECT_FALSE(strength->isVisibleTo(&form));

    form.findChild<QComboBox*>(QStringLiteral("kind"))->setCurrentIndex(3); // note
    settle();
    EXPECT_TRUE(form.findChild<QWidget*>(QStringLiteral("notesEditor")));
    EXPECT_FALSE(form.findChild<QLineEdit*>(QStringLiteral("username")));
}

TEST_F(ItemWidgets, ACardsCredentialRowsShowOnlyWhileTheyHoldAValue)
{
    Item card;
    card.kind = ItemKind::card;
    card.title = QStringLiteral("카드");
    card.password = QStringLiteral("0000");
    ItemEditView form(context(), card);
    form.show();
    auto* password = form.findChild<QLineEdit*>(QStringLiteral("password"));
    ASSERT_TRUE(password);
    EXPECT_FALSE(form.findChild<QLineEdit*>(QStringLiteral("website")));
    // Emptying the field removes the row once events run, so the password pointer must not be used
    // after settle.
    password->clear();
    settle();
    EXPECT_FALSE(form.findChild<QLineEdit*>(QStringLiteral("password")));
    EXPECT_EQ(form.findChildren<QLineEdit*>(QStringLiteral("fieldLabel")).size(), 5);
}

TEST_F(ItemWidgets, IconsTurnIntoSiteIconsWhenTheDownloadLands)
{
    ScriptedHttpClient http;
    QTemporaryDir dir;
    Favicons icons(http, store->sharedDefaults(), dir.path(), QStringLiteral("service.test"));
    QByteArray body = pngBytes(64, 64);
    body.append(QByteArray(400, '\0'));
    // The answer is held back so that the first grab catches the letter tile; releasing it lets
    // the download land and the icon repaint.
    http.hold();
    http.answer(QStringLiteral("https://naver.com/apple-touch-icon.png"), {200, body});
    const Item item = loginIn(garam);
    ItemIcon icon(item, 64, &icons);
    icon.show();
    const QImage before = icon.grab().toImage();
    http.release();
    settle();
    EXPECT_EQ(icons.version(), 1);
    const QImage after = icon.grab().toImage();
    EXPECT_NE(before, after) << "the letter tile gave way to the site icon";
    // The centre pixel must have the downloaded picture's own colour, which rules out that merely
    // a different tile was drawn.
    EXPECT_EQ(after.pixelColor(32, 32), QColor(0x30, 0x80, 0xC0));
}

TEST_F(ItemWidgets, EditFormSavesThroughTheStore)
{
    const Item item = loginIn(garam);
    seed({item});
    ItemEditView form(context(), item);
    form.findChild<QLineEdit*>(QStringLiteral("title"))->setText(QStringLiteral("네이버 메일"));
    // The added field gets a name but no value, and a field without a value is not saved.
    form.findChild<QToolButton*>(QStringLiteral("addField"))->click();
    settle();
    ASSERT_EQ(form.findChildren<QLineEdit*>(QStringLiteral("fieldValue")).size(), 1);
    form.findChild<QLineEdit*>(QStringLiteral("fieldLabel"))->setText(QStringLiteral("빈 칸"));
    EXPECT_TRUE(form.findChild<QPushButton*>(QStringLiteral("delete")));
    form.findChild<QPushButton*>(QStringLiteral("done"))->click();
    ASSERT_EQ(store->vault().items().size(), 1);
    const Item saved = store->vault().items().first();
    EXPECT_EQ(saved.title, QStringLiteral("네이버 메일"));
    EXPECT_TRUE(saved.extra.isEmpty()) << "the empty field was dropped";
    EXPECT_EQ(saved.urls, item.urls) << "the untouched website field keeps both entries";
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(ItemWidgets, EditFormDeleteTrashesTheItemWithItsEdits)
{
    const Item item = loginIn(garam);
    seed({item});
    ItemEditView form(context(), item);
    form.findChild<QLineEdit*>(QStringLiteral("title"))->setText(QStringLiteral("네이버 (옛 계정)"));
    // Delete takes the form's current state, not the stored item: the title changed just before is
    // saved along with the trashed flag, and the untouched websites come through whole.
    form.findChild<QPushButton*>(QStringLiteral("delete"))->click();
    ASSERT_EQ(store->vault().items().size(), 1);
    const Item trashed = store->vault().items().first();
    EXPECT_TRUE(trashed.trashed);
    EXPECT_EQ(trashed.title, QStringLiteral("네이버 (옛 계정)")) << "the unsaved edit went with it";
    EXPECT_EQ(trashed.urls, item.urls);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// Return in the form does what "완료" does, whichever control has the focus (a text field, "삭제",
// "취소"), for a saved item and a new one of every kind; with an empty title it does nothing. Qt
// would hand it to whichever push button is the default, and "삭제" took that place.
TEST_F(ItemWidgets, ReturnInTheEditFormSavesAndNeverTrashes)
{
    // One stored item per kind. Only the login gets a username, so no leftover value brings up a
    // credential row in the other kinds' forms.
    QList<Item> stored;
    for (ItemKind kind : ItemKinds::all()) {
        Item item(ItemKinds::label(kind));
        item.kind = kind;
        item.vaultID = vaultKey(garam);
        item.username = kind == ItemKind::login ? QStringLiteral("garam") : QString();
        stored.append(item);
    }
    seed(stored);
    // Looks up by id and returns a copy, so a value read earlier does not change when the store
    // does. A new item is found only once it has been saved.
    const auto storedItem = [this](const QUuid& id) -> std::optional<Item> {
        for (const Item& item : vault().items()) {
            if (item.id == id) {
                return item;
            }
        }
        return std::nullopt;
    };

    // Each kind is run five times: a saved item with three focus targets, a new one with two. The
    // list in stored is never updated, so each form for a saved item starts from its first title,
    // while the store keeps what the last round saved.
    for (const Item& original : stored) {
        for (const bool isNew : {false, true}) {
            for (const QString& focus : {QStringLiteral("field"), QStringLiteral("delete"), QStringLiteral("cancel")}) {
                if (isNew && focus == QStringLiteral("delete")) {
                    continue; // a new item has no "삭제"
                }
                SCOPED_TRACE(QStringLiteral("%1, %2, Return on %3")
                                 .arg(ItemKinds::label(original.kind), isNew ? u"new" : u"saved", focus)
                                 .toStdString());
                Item item = original;
                if (isNew) {
                    item = Item(QString());
                    item.kind = original.kind;
                    item.vaultID = vaultKey(garam);
                }
                ItemEditView form(context(), item);
                form.show();
                form.activateWindow();
                // setFocus takes effect only in an active window; without the wait the form could
                // handle Return with no control focused.
                ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
                settle();
                auto* title = form.findChild<QLineEdit*>(QStringLiteral("title"));
                auto* username = form.findChild<QLineEdit*>(QStringLiteral("username"));
                // Kinds whose form has no username row use the title as the text field.
                QWidget* field = username ? username : title;
                QWidget* target = focus == QStringLiteral("field") ? field : form.findChild<QPushButton*>(focus);
                ASSERT_TRUE(target);
                const QString edited = item.title + QStringLiteral(" 고침");

                // With no title "완료" is disabled, and Return does nothing.
                const std::optional<Item> before = storedItem(item.id);
                title->clear();
                target->setFocus();
                QTest::keyClick(target, Qt::Key_Return);
                settle();
                EXPECT_TRUE(form.isVisible());
                EXPECT_NE(form.result(), QDialog::Accepted);
                // After the refused Return a saved item must still be there and a new one must
                // still be absent.
                EXPECT_EQ(storedItem(item.id).has_value(), !isNew);
                if (before) {
                    EXPECT_EQ(storedItem(item.id)->title, before->title) << "nothing was saved";
                    EXPECT_FALSE(storedItem(item.id)->trashed);
                }

                title->setText(edited);
                if (username) {
                    QTest::keyClicks(username, QStringLiteral("x"));
                }
                target->setFocus();
                QTest::keyClick(target, Qt::Key_Return);
                settle();
                EXPECT_EQ(form.result(), QDialog::Accepted);
                EXPECT_FALSE(form.isVisible());
                const std::optional<Item> saved = storedItem(item.id);
                ASSERT_TRUE(saved.has_value()) << "Return saved nothing";
                EXPECT_FALSE(saved->trashed) << "Return moved the item to the trash";
                EXPECT_EQ(saved->title, edited);
                if (username) {
                    EXPECT_TRUE(saved->username.endsWith(u'x')) << "the typed username was saved";
                }
            }
        }
    }
}

TEST_F(ItemWidgets, GeneratorHandsItsPasswordToTheForm)
{
    Item item;
    ItemEditView form(context(), item);
    form.show();
    form.openGenerator();
    GeneratorView* generator = form.generator();
    ASSERT_TRUE(generator);
    generator->findChild<QToolButton*>(QStringLiteral("regenerate"))->click();
    // Copied out before the use button is clicked, because that click closes the generator and its
    // label with it.
    const QString shown = generator->findChild<QLabel*>(QStringLiteral("value"))->text();
    EXPECT_EQ(shown, generator->session().value());
    generator->findChild<QPushButton*>(QStringLiteral("use"))->click();
    settle();
    // The password has to reach both the session's item and the visible field; with only one
    // updated, the form would show one password and hold another.
    EXPECT_EQ(form.session().item().password, shown);
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("password"))->text(), shown);
    EXPECT_FALSE(form.generator());
}

TEST_F(ItemWidgets, GeneratorBindsItsSettings)
{
    // Saved before the view is built, as the view starts from these defaults. 8 is also the
    // shortest length on offer, so stepping down is disabled.
    GeneratorSettings {8, true, true, false}.save(store->standardDefaults());
    QString used;
    GeneratorView view(store->standardDefaults(), [&](const QString& text) { used = text; });
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("length"))->text(), QStringLiteral("길이 8"));
    EXPECT_FALSE(view.findChild<QToolButton*>(QStringLiteral("stepDown"))->isEnabled());
    view.findChild<QToolButton*>(QStringLiteral("stepUp"))->click();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("length"))->text(), QStringLiteral("길이 9"));
    // Both changes, the length and this one, reach the defaults before the use button is pressed,
    // and the value on show already has the new length of 9.
    view.findChild<QCheckBox*>(QStringLiteral("digits"))->setChecked(false);
    EXPECT_EQ(GeneratorSettings::load(store->standardDefaults()), (GeneratorSettings {9, false, true, false}));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("value"))->text().size(), 9);
    view.findChild<QPushButton*>(QStringLiteral("use"))->click();
    EXPECT_EQ(used, view.session().value());
}

TEST_F(ItemWidgets, ListModelAndRowDelegate)
{
    Item withKey = loginIn(garam);
    withKey.passkeys = {Passkey {}};
    Item orphan = loginIn(garam);
    // No vault has this key, so the item is still listed but its row has no owner.
    orphan.vaultID = QStringLiteral("p|nobody|gone");
    seed({withKey, orphan});
    ItemListModel model(store->vault());
    // Attached before the items go in, so it follows the model's change signals and aborts on an
    // inconsistent one.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems(store->vault().items());
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0).data(ItemListModel::RowRole).value<ItemRowModel>().owner, QStringLiteral("가람"));
    EXPECT_EQ(model.index(1).data(ItemListModel::RowRole).value<ItemRowModel>().owner, std::nullopt);
    QListView list;
    list.setModel(&model);
    list.setItemDelegate(new ItemRowDelegate(nullptr, &list));
    list.resize(320, 200);
    list.show();
    EXPECT_GE(list.sizeHintForRow(0), ItemRowDelegate::kIconSize + 6);
    // Grabbing renders the rows through the delegate, so its paint code runs too.
    EXPECT_FALSE(list.grab().isNull());
}

// The row copies its tile from its first drawing while the painter moves by whole
// pixels; a painter moved by a hair never copies, and the rows look alike either way, selected or
// not, the second time as the first.
TEST_F(ItemWidgets, RowsWithCopiedTilesLookAsDrawnAfresh)
{
    Item card = loginIn(garam);
    card.kind = ItemKind::card;
    seed({card});
    ItemListModel model(store->vault());
    model.setItems(store->vault().items());
    QListView list;
    list.setModel(&model);
    // One delegate serves all the draws of this test, since the copied tile has to survive from
    // one draw to the next.
    ItemRowDelegate delegate(nullptr);
    const auto draw = [&](bool selected, bool moved) {
        QImage image(320, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(list.palette().color(QPalette::Base));
        QPainter painter(&image);
        if (moved) {
            // Far too small to shift a pixel, yet enough that the offset is no longer whole, which
            // forces the tile to be drawn anew.
            painter.translate(1e-9, 0);
        }
        QStyleOptionViewItem option;
        option.initFrom(&list);
        option.rect = QRect(0, 0, 320, 48);
        option.state = selected ? QStyle::State_Selected | QStyle::State_Enabled : QStyle::State_Enabled;
        delegate.paint(&painter, option, model.index(0));
        return image;
    };
    for (const bool selected : {false, true}) {
        const QImage first = draw(selected, false);
        const QImage copied = draw(selected, false);
        EXPECT_EQ(copied, first) << selected;
        const QImage afresh = draw(selected, true);
        int differing = 0;
        for (int y = 0; y < afresh.height(); ++y) {
            for (int x = 0; x < afresh.width(); ++x) {
                const QColor a(copied.pixel(x, y));
                const QColor b(afresh.pixel(x, y));
                // A pixel counts as different when its three channel differences add up to more
                // than 24: 8 in each still passes, while 9, 8 and 8 does not. At most 16 of the
                // 15360 pixels may differ, which leaves room for rounding.
                differing
                    += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())
                    > 24;
            }
        }
        EXPECT_LE(differing, 16) << selected;
    }
}

TEST_F(ItemWidgets, SharedComponents)
{
    bool tapped = false;
    FieldRow copying(QStringLiteral("사용자 이름"), new QLabel(QStringLiteral("x")), nullptr, [&] { tapped = true; });
    copying.show();
    // The hint needs both a hover and an action to run; the plain row below has no action, so
    // hovering it shows nothing.
    EXPECT_FALSE(copying.copyHintVisible());
    copying.setHovered(true);
    EXPECT_TRUE(copying.copyHintVisible());
    copying.setHovered(false);
    EXPECT_FALSE(copying.copyHintVisible());
    QTest::mouseClick(&copying, Qt::LeftButton);
    EXPECT_TRUE(tapped);

    FieldRow plain(QStringLiteral("rp"), new QLabel(QStringLiteral("x")));
    plain.show();
    plain.setHovered(true);
    EXPECT_FALSE(plain.copyHintVisible());

    Item lost = loginIn(garam);
    // With an unknown vault the menu falls back to a general label and still offers the three
    // vaults, none of them marked as the present one.
    lost.vaultID = QStringLiteral("p|nobody|gone");
    OwnerMoveMenu menu(store->vault(), lost);
    EXPECT_EQ(menu.text(), QStringLiteral("사람"));
    EXPECT_EQ(menu.toolTip(), QStringLiteral("다른 사람으로 옮기기"));
    EXPECT_EQ(menu.choices()->actions().size(), 3);
    for (const QAction* action : menu.choices()->actions()) {
        EXPECT_TRUE(action->icon().isNull()) << "no vault is checked";
    }
}

TEST_F(ItemWidgets, OwnerMenuMovesTheItem)
{
    const Item item = loginIn(garam);
    seed({item});
    OwnerMoveMenu menu(store->vault(), item);
    EXPECT_EQ(menu.text(), QStringLiteral("가람"));
    // The icon marks the present owner: garam is entry 0, so choosing entry 1 hands the item to
    // narae.
    EXPECT_FALSE(menu.choices()->actions().at(0)->icon().isNull());
    menu.choose(1);
    EXPECT_EQ(store->vault().items().first().vaultID, vaultKey(narae));
}

} // namespace

TEST_F(ItemWidgets, TheListModelTakesAChangedListRowByRow)
{
    // Eight items titled a to h, so a short string such as "abde" can name a list; pick accepts
    // only these letters, as others would index outside the pool.
    QList<Item> pool;
    for (int i = 0; i < 8; ++i) {
        pool.append(loginIn(garam));
        pool.last().title = QString(QChar(u'a' + i));
    }
    const auto pick = [&](const QString& letters) {
        QList<Item> items;
        for (const QChar letter : letters) {
            items.append(pool.at(letter.unicode() - u'a'));
        }
        return items;
    };
    Item renamed = pool.at(2);
    renamed.title = QStringLiteral("c2");
    // Only going to or from an empty list may reset here; the other changes have to arrive as row
    // steps. In the mixed case a, c and e go, g and h come, and f moves above b.
    const struct
    {
        const char* name;
        QString before;
        QList<Item> after;
        bool reset;
    } cases[] = {
        {"one removed", "abcde", pick("abde"), false},
        {"runs removed", "abcdefgh", pick("adeh"), false},
        {"one inserted at the top", "bcd", pick("abcd"), false},
        {"a run inserted", "ah", pick("abcdefgh"), false},
        {"one changed", "abcd", pick("ab") + QList<Item> {renamed} + pick("d"), false},
        {"one moved up", "abcd", pick("dabc"), false},
        {"mixed", "abcdef", pick("gfbhd"), false},
        {"emptied", "abc", {}, true},
        {"filled", "", pick("abc"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ItemListModel model(store->vault());
        model.setItems(pick(c.before));
        // Attached, like the reset counter, after the first setItems, so only the second change is
        // watched and counted.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        int resets = 0;
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        // A row that stays keeps its persistent index (what selection and scrolling hang on).
        const QPersistentModelIndex kept(c.before.isEmpty() ? QModelIndex() : model.index(0));
        model.setItems(c.after);
        EXPECT_EQ(model.items(), c.after);
        EXPECT_EQ(resets > 0, c.reset);
        // In the mixed case row a itself is removed, so its persistent index turns invalid and the
        // check is skipped. When a is inserted above b, the index follows b from row 0 to row 1.
        if (kept.isValid() && !c.reset) {
            EXPECT_EQ(kept.data(ItemListModel::ItemRole).value<Item>().id, pool.at(c.before.at(0).unicode() - u'a').id);
        }
    }

    // A wholesale reversal of a long list is one reset.
    QList<Item> many;
    for (int i = 0; i < 200; ++i) {
        many.append(loginIn(garam));
    }
    ItemListModel model(store->vault());
    model.setItems(many);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // All 200 items survive but their order is turned round, which would take a great many row
    // steps; the model has to signal exactly one reset instead, unlike the four-row move above.
    QList<Item> reversed(many.rbegin(), many.rend());
    model.setItems(reversed);
    EXPECT_EQ(model.items(), reversed);
    EXPECT_EQ(resets, 1);
}
