/*
 * Builds the edit form from an EditSession and writes each change back into it as the user types.
 * The scroll area's contents are thrown away and rebuilt whenever the set of rows changes, while
 * the buttons and the save error live outside it and persist. Rebuilds are queued and never run
 * inside a control's own signal. Saving and trashing both send an Outcome to the vault and close
 * the dialog only when it was written. The vault and the settings store are used by reference and
 * must outlive the dialog.
 */
#include "items/edit/ItemEditView.h"

#include "core/ItemStore.h"
#include "items/edit/GeneratorView.h"
#include "items/edit/KindTemplates.h"
#include "items/look/DestructiveButton.h"
#include "items/look/ItemFonts.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns a button without a parent; the layout it is added to gives it one. Text appears beside
// the icon only if some is passed.
QToolButton* borderless(const QString& symbol, const QColor& color, const QString& text = QString())
{
    auto* button = new QToolButton;
    button->setIcon(Symbols::icon(symbol, color, 16));
    button->setAutoRaise(true);
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return button;
}

// The colour goes into the label's own palette, so updateStrength() can later change it the same
// way. The label has no parent until a layout takes it.
QLabel* caption(const QString& text, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setFont(ItemFonts::font(ItemFonts::Size::caption));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A notes editor that grows from `minLines` to `maxLines` lines as text is typed.
QPlainTextEdit* notesEditor(const QString& text, int minLines, int maxLines)
{
    auto* editor = new QPlainTextEdit(text);
    editor->setFont(ItemFonts::font(ItemFonts::Size::body));
    const int line = QFontMetrics(editor->font()).lineSpacing();
    // Clamps the line count and adds 12 pixels of room. With limits 3 and 8 and a line spacing of
    // 20, one line gives 3 * 20 + 12 = 72 and twelve lines give 8 * 20 + 12 = 172; longer text
    // scrolls.
    auto fit = [editor, line, minLines, maxLines] {
        const int lines = std::clamp(editor->document()->lineCount(), minLines, maxLines);
        editor->setFixedHeight(lines * line + 12);
    };
    fit();
    // The editor is also the context of the connection, so the raw pointer held by the lambda is
    // not used after the editor is gone.
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, fit);
    return editor;
}

} // namespace

// Takes the vault list, the item ids and the user's own vault key as they are now. The ids decide
// whether the session treats its item as new, so an item stored later does not change that answer.
EditSession::StoreView ItemEditView::storeView(const ItemStore& vault)
{
    EditSession::StoreView view;
    view.vaults = vault.vaults();
    for (const Item& item : vault.items()) {
        view.storedIDs.insert(item.id);
    }
    if (const auto mine = vault.myVault()) {
        view.myVaultKey = vaultKey(*mine);
    }
    // The suggestion is looked up when asked for, not now, because it depends on the username
    // typed by then. The lambda keeps a plain pointer, so the store must outlive the session.
    const ItemStore* store = &vault;
    view.suggestedVaultKey = [store](const QString& username) -> std::optional<QString> {
        if (const auto suggested = store->suggestedVault(username)) {
            return vaultKey(*suggested);
        }
        return std::nullopt;
    };
    return view;
}

ItemEditView::ItemEditView(const ItemViewContext& context, const Item& item, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setMinimumSize(460, 520);
    setWindowTitle(item.title);
    // Preparation changes the item, so it runs on a copy, and before the session is made:
    // prefilled values are then part of what the first rows() call sees.
    Item working = item;
    KindTemplates::PrepareContext prepare;
    if (const auto mine = context.vault.myVault()) {
        prepare.myVaultKey = vaultKey(*mine);
    }
    prepare.activeItems = context.vault.activeItems();
    prepare.prefillUsername = context.sharedDefaults.boolValue(SharedDefaults::Keys::prefillUsername);
    KindTemplates::prepare(working, prepare);
    m_session = std::make_unique<EditSession>(working, storeView(context.vault));

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    // Lets the body follow the width of the dialog; without it the form would keep its own size
    // inside the scroll area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget;
    scroll->setWidget(m_body);
    outer->addWidget(scroll, 1);

    // The platform orders the buttons; they follow the form in the focus chain (see rebuild).
    m_buttons = new QDialogButtonBox;
    auto* cancel = new QPushButton(QStringLiteral("취소"));
    cancel->setObjectName(QStringLiteral("cancel"));
    // Return is "완료"'s wherever the focus is (keyPressEvent); "취소" answers a click, Space or Esc.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_done = new QPushButton(QStringLiteral("완료"));
    m_done->setObjectName(QStringLiteral("done"));
    connect(m_done, &QPushButton::clicked, this, &ItemEditView::save);
    m_buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    m_buttons->addButton(m_done, QDialogButtonBox::AcceptRole);
    // Why the store refused the last "완료"; the form stays open with everything in it.
    m_saveError = caption(QString(), SystemColor::red());
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setWordWrap(true);
    m_saveError->setVisible(false);
    outer->addWidget(m_saveError);
    outer->addWidget(m_buttons);
    // Only once it is in the dialog does it become the dialog's default; made before, the first
    // auto-default button of the form would take that place when the dialog shows.
    m_done->setDefault(true);
    // Comes last because rebuild() uses the session, the body, the button box and the default
    // button.
    rebuild();
}

// Boils the rows that typing or a kind change can alter down to one string for comparison. A login
// without custom fields gives "11110이름": four rows shown, no big editor, then the title's label.
// Field ids are appended, so adding or removing a field changes the result while editing its label
// or value does not.
QString ItemEditView::rowSignature() const
{
    const EditSession::Rows rows = m_session->rows();
    QString signature = QStringLiteral("%1%2%3%4%5%6")
                            .arg(rows.username)
                            .arg(rows.password)
                            .arg(rows.oneTimeCode)
                            .arg(rows.website)
                            .arg(rows.notesEditor)
                            .arg(rows.titleLabel);
    for (const Field& field : rows.fields) {
        signature += field.id.toString();
    }
    return signature;
}

// Most keystrokes leave the rows alone, and rebuilding for them would replace the editor being
// typed in. A rebuild follows when, say, the username of an item that is not a login is cleared
// and its row has to go.
void ItemEditView::rebuildIfRowsChanged()
{
    if (rowSignature() != m_signature) {
        scheduleRebuild();
    }
}

void ItemEditView::scheduleRebuild()
{
    // Rows are rebuilt from the event loop: the control whose signal asked must outlive it.
    if (m_rebuildPending) {
        // Several requests before the event loop runs end in one rebuild, which reads the
        // session's state at that time.
        return;
    }
    m_rebuildPending = true;
    // Qt discards the queued call if the dialog is destroyed first.
    QMetaObject::invokeMethod(this, &ItemEditView::rebuild, Qt::QueuedConnection);
}

void ItemEditView::rebuild()
{
    // Cleared first, so a request made during the rebuild queues another one instead of being
    // lost.
    m_rebuildPending = false;
    // The focused control is about to be deleted; its object name is what finds its successor at
    // the end.
    QWidget* focused = focusWidget();
    const QString focusName = focused ? focused->objectName() : QString();
    // A widget takes a new layout only after the old one is gone. Deleting a layout leaves its
    // widgets alive, so they are deleted next; direct children suffice, as each takes its own
    // children with it.
    delete m_body->layout();
    qDeleteAll(m_body->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    m_signature = rowSignature();
    // The label it pointed to has just been deleted, and kinds without a password row make no new
    // one; updateStrength() relies on the null.
    m_strength = nullptr;

    auto* layout = new QVBoxLayout(m_body);
    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addLayout(m_form);
    EditSession& session = *m_session;
    // This refers to the session's working item, while rows below is a snapshot taken for this
    // rebuild.
    const Item& item = session.item();
    const EditSession::Rows rows = session.rows();

    if (rows.owner) {
        auto* owner = new QComboBox;
        owner->setObjectName(QStringLiteral("owner"));
        const QList<VaultInfo> vaults = m_context.vault.vaults();
        for (const VaultInfo& vault : vaults) {
            owner->addItem(vault.name, vaultKey(vault));
        }
        // Selected before the signal is connected, so showing the current vault does not count as
        // a choice. A key that is not in the list gives index -1, and the box shows no selection.
        owner->setCurrentIndex(owner->findData(item.vaultID));
        connect(owner, &QComboBox::currentIndexChanged, this,
            [this, owner] { m_session->item().vaultID = owner->currentData().toString(); });
        m_form->addRow(QStringLiteral("누구 것"), owner);
    }
    auto* kind = new QComboBox;
    kind->setObjectName(QStringLiteral("kind"));
    for (ItemKind each : ItemKinds::all()) {
        kind->addItem(ItemKinds::label(each), ItemKinds::rawValue(each));
    }
    kind->setCurrentIndex(int(ItemKinds::all().indexOf(item.kind)));
    // The index is used directly in ItemKinds::all(), so the box must be filled in that order. The
    // rebuild is unconditional because a template can change values as well as rows, and the
    // editors still hold the old ones.
    connect(kind, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_session->setKind(ItemKinds::all().at(index));
        scheduleRebuild();
    });
    m_form->addRow(QStringLiteral("종류"), kind);

    auto* title = new QLineEdit(item.title);
    title->setObjectName(QStringLiteral("title"));
    // The title decides only whether the form can be saved, never which rows show, so no row check
    // is needed here.
    connect(title, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_session->item().title = text;
        updateDone();
    });
    m_form->addRow(rows.titleLabel, title);

    if (rows.notesEditor) {
        auto* notes = new QPlainTextEdit(item.notes);
        notes->setObjectName(QStringLiteral("notesEditor"));
        notes->setFont(ItemFonts::font(ItemFonts::Size::body));
        notes->setMinimumHeight(240);
        connect(notes, &QPlainTextEdit::textChanged, this,
            [this, notes] { m_session->item().notes = notes->toPlainText(); });
        m_form->addRow(notes);
    } else {
        // Builds a one-line editor that stores its text first and then checks the rows, since
        // rowSignature() reads the stored item. The setter is captured by copy because the
        // parameter is gone by the time the user types.
        auto textRow = [this](const QString& label, const QString& name, const QString& value, bool monospaced,
                           const std::function<void(const QString&)>& set) {
            auto* edit = new QLineEdit(value);
            edit->setObjectName(name);
            if (monospaced) {
                edit->setFont(ItemFonts::font(ItemFonts::Size::body, QFont::Normal, true));
            }
            connect(edit, &QLineEdit::textChanged, this, [this, set](const QString& text) {
                set(text);
                rebuildIfRowsChanged();
            });
            m_form->addRow(label, edit);
            return edit;
        };
        if (rows.username) {
            textRow(QStringLiteral("사용자 이름"), QStringLiteral("username"), item.username, false,
                [this](const QString& text) { m_session->item().username = text; });
        }
        if (rows.password) {
            // Assembled by hand, as the editor and the wand share one row and the strength line
            // below must follow each keystroke.
            auto* line = new QWidget;
            auto* box = new QHBoxLayout(line);
            box->setContentsMargins(0, 0, 0, 0);
            auto* password = new QLineEdit(item.password);
            password->setObjectName(QStringLiteral("password"));
            password->setFont(ItemFonts::font(ItemFonts::Size::body, QFont::Normal, true));
            auto* wand = borderless(QStringLiteral("wand.and.stars"), SystemColor::accent());
            wand->setObjectName(QStringLiteral("wand"));
            wand->setToolTip(QStringLiteral("비밀번호 만들기"));
            // Remembered as the anchor under which openGenerator() shows its popover.
            m_wand = wand;
            connect(wand, &QToolButton::clicked, this, &ItemEditView::openGenerator);
            connect(password, &QLineEdit::textChanged, this, [this](const QString& text) {
                // Stored before the two calls below, which both read the password from the
                // session.
                m_session->item().password = text;
                updateStrength();
                rebuildIfRowsChanged();
            });
            box->addWidget(password, 1);
            box->addWidget(wand);
            m_form->addRow(QStringLiteral("비밀번호"), line);
            // Created empty; updateStrength() fills it in or hides it while there is no password.
            m_strength = caption(QString(), SystemColor::orange());
            m_strength->setObjectName(QStringLiteral("strength"));
            m_form->addRow(QString(), m_strength);
            updateStrength();
        }
        if (rows.oneTimeCode) {
            textRow(QStringLiteral("일회용 코드 비밀키"), QStringLiteral("totp"), item.totp, false,
                [this](const QString& text) { m_session->item().totp = text; });
        }
        for (const Field& field : rows.fields) {
            // The handlers keep the id rather than a position or a reference, so they still reach
            // the right field after others were added or removed.
            const QUuid id = field.id;
            auto* line = new QWidget;
            line->setObjectName(QStringLiteral("field"));
            auto* box = new QHBoxLayout(line);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(10);
            auto* label = new QLineEdit(field.label);
            label->setObjectName(QStringLiteral("fieldLabel"));
            label->setPlaceholderText(QStringLiteral("칸 이름"));
            label->setFixedWidth(120);
            label->setStyleSheet(
                QStringLiteral("QLineEdit { color: %1; }").arg(SystemColor::css(SystemColor::secondaryText())));
            auto* value = new QLineEdit(field.value);
            value->setObjectName(QStringLiteral("fieldValue"));
            value->setAlignment(Qt::AlignRight);
            value->setFont(ItemFonts::font(ItemFonts::Size::body, QFont::Normal, field.secret));
            auto* remove = borderless(QStringLiteral("minus.circle"), SystemColor::secondaryText());
            remove->setObjectName(QStringLiteral("removeField"));
            // Neither editor checks the rows: a custom field is shown whatever its label and value
            // are.
            connect(label, &QLineEdit::textChanged, this,
                [this, id](const QString& text) { m_session->setFieldLabel(id, text); });
            connect(value, &QLineEdit::textChanged, this,
                [this, id](const QString& text) { m_session->setFieldValue(id, text); });
            // Only the session's field goes now; this button and its line stay until the queued
            // rebuild.
            connect(remove, &QToolButton::clicked, this, [this, id] {
                m_session->removeField(id);
                scheduleRebuild();
            });
            box->addWidget(label);
            box->addWidget(value, 1);
            box->addWidget(remove);
            m_form->addRow(line);
        }
        auto* addField = borderless(QStringLiteral("plus"), SystemColor::accent(), QStringLiteral("칸 추가"));
        addField->setObjectName(QStringLiteral("addField"));
        connect(addField, &QToolButton::clicked, this, [this] {
            m_session->addField();
            scheduleRebuild();
        });
        m_form->addRow(addField);
        if (rows.website) {
            // Shows the first website only. The list is replaced when the text changes, so an item
            // with several keeps them all as long as this field is left alone.
            textRow(QStringLiteral("웹사이트"), QStringLiteral("website"), session.websiteText(), false,
                [this](const QString& text) { m_session->setWebsiteText(text); });
        }
        auto* notes = notesEditor(item.notes, 3, 8);
        notes->setObjectName(QStringLiteral("notes"));
        connect(notes, &QPlainTextEdit::textChanged, this,
            [this, notes] { m_session->item().notes = notes->toPlainText(); });
        m_form->addRow(QStringLiteral("메모"), notes);
    }

    // Attachments.
    auto* files = new QVBoxLayout;
    files->setSpacing(4);
    auto* header = caption(QStringLiteral("첨부 파일"), SystemColor::secondaryText());
    header->setFont(ItemFonts::font(ItemFonts::Size::caption, QFont::DemiBold));
    files->addWidget(header);
    // Lists stored attachments and files added in this form alike, since addFile() puts both in
    // the same item.
    for (const Attachment& attachment : item.attachments) {
        const QUuid id = attachment.id;
        auto* line = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(Symbols::icon(QStringLiteral("doc"), SystemColor::symbolInk(), 14).pixmap(14, 14));
        auto* name = new QLabel(attachment.name);
        name->setObjectName(QStringLiteral("attachment"));
        auto* remove = borderless(QStringLiteral("minus.circle"), SystemColor::red());
        remove->setObjectName(QStringLiteral("removeAttachment"));
        // The session works out whether a stored body has to be deleted or an added one just
        // forgotten.
        connect(remove, &QToolButton::clicked, this, [this, id] {
            m_session->removeAttachment(id);
            scheduleRebuild();
        });
        line->addWidget(icon);
        line->addWidget(name);
        line->addStretch(1);
        line->addWidget(remove);
        files->addLayout(line);
    }
    auto* addFile = borderless(QStringLiteral("plus"), SystemColor::accent(), QStringLiteral("파일 추가"));
    addFile->setObjectName(QStringLiteral("addFile"));
    connect(addFile, &QToolButton::clicked, this, &ItemEditView::chooseFiles);
    files->addWidget(addFile, 0, Qt::AlignLeft);
    // The label is made anew in each rebuild, so it disappears with the first rebuild after the
    // session's error is cleared.
    if (const auto& error = session.fileError()) {
        auto* label = caption(*error, SystemColor::red());
        label->setObjectName(QStringLiteral("fileError"));
        files->addWidget(label);
    }
    layout->addSpacing(8);
    layout->addLayout(files);

    auto* favorite = new QCheckBox(QStringLiteral("즐겨찾기"));
    favorite->setObjectName(QStringLiteral("favorite"));
    // Set before the connection, so that showing the stored state writes nothing back.
    favorite->setChecked(item.favorite);
    connect(favorite, &QCheckBox::toggled, this, [this](bool on) { m_session->item().favorite = on; });
    layout->addSpacing(8);
    layout->addWidget(favorite);

    // Absent for a new item, which the store does not hold yet.
    if (rows.deleteButton) {
        auto* remove = new QPushButton(QStringLiteral("삭제"));
        remove->setObjectName(QStringLiteral("delete"));
        remove->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(SystemColor::css(SystemColor::warningText())));
        DestructiveButton::keepFromReturn(remove);
        connect(remove, &QPushButton::clicked, this, &ItemEditView::moveToTrash);
        layout->addSpacing(8);
        layout->addWidget(remove, 0, Qt::AlignLeft);
    }
    layout->addStretch(1);
    // The done button survives rebuilds, so its state is brought in line with the item here,
    // including the first time.
    updateDone();
    // Has to follow the creation of every row, because it looks for the last form widget in the
    // focus chain.
    placeButtonsAfterForm();
    if (!focusName.isEmpty()) {
        // Finds nothing if the row has disappeared or if the focus was on a button outside the
        // body; the focus is then left as it is.
        if (auto* again = m_body->findChild<QWidget*>(focusName)) {
            again->setFocus();
        }
    }
}

void ItemEditView::placeButtonsAfterForm()
{
    // The rows are made after the buttons; Tab reaches the form first, then the buttons as laid out.
    QWidget* last = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // dialog. The last match is the form's final widget in tab order.
    for (QWidget* widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain()) {
        if (m_body->isAncestorOf(widget)) {
            last = widget;
        }
    }
    if (!last) {
        return;
    }
    // Each button is placed behind the previous one: with buttons A and B the order becomes form,
    // A, B. Layout items without a push button, such as spacers, are skipped.
    for (int i = 0; i < m_buttons->layout()->count(); ++i) {
        if (QWidget* button = m_buttons->layout()->itemAt(i)->widget(); qobject_cast<QPushButton*>(button)) {
            QWidget::setTabOrder(last, button);
            last = button;
        }
    }
}

// Does nothing for kinds without a password row. An empty password hides the label; otherwise text
// and colour are both replaced, as the colour depends on the score.
void ItemEditView::updateStrength()
{
    if (!m_strength) {
        return;
    }
    const auto line = m_session->strengthLine();
    m_strength->setVisible(line.has_value());
    if (line) {
        m_strength->setText(line->text);
        QPalette palette = m_strength->palette();
        palette.setColor(QPalette::WindowText, line->color);
        m_strength->setPalette(palette);
    }
}

void ItemEditView::updateDone()
{
    m_done->setEnabled(m_session->canSave());
}

void ItemEditView::openGenerator()
{
    // At most one popover is open at a time; it deletes itself on closing, after which a new one
    // can be made.
    if (m_generator) {
        return;
    }
    // A child of the form: it goes with the form when a lock or a quit takes the form away.
    m_generator = new GeneratorView(
        m_context.standardDefaults,
        [this](const QString& password) {
            // Written to the session directly, because the password row may have been rebuilt or
            // removed while the popover was open. If the row exists, its setText() also triggers
            // the usual handler when the text differs.
            m_session->item().password = password;
            if (auto* edit = m_body->findChild<QLineEdit*>(QStringLiteral("password"))) {
                edit->setText(password);
            }
            updateStrength();
            if (m_generator) {
                // Closing schedules the deletion instead of carrying it out at once, so the click
                // handler that called this can still return.
                m_generator->close();
            }
        },
        this);
    // Falls back to the dialog itself as the anchor if there is no wand button.
    m_generator->popUp(m_wand ? m_wand.data() : this);
}

QFileDialog* ItemEditView::filePicker() const
{
    return m_picker;
}

void ItemEditView::chooseFiles()
{
    // A second click brings the open picker to the front rather than opening another.
    if (m_picker) {
        m_picker->raise();
        m_picker->activateWindow();
        return;
    }
    // Window-modal and answered by a signal, never an event loop of its own: a lock, a quit or
    // "취소" may take the form away while the picker is open, and the picker goes with it.
    m_picker = new QFileDialog(this);
    m_picker->setObjectName(QStringLiteral("filePicker"));
    m_picker->setFileMode(QFileDialog::ExistingFiles);
    m_picker->setAcceptMode(QFileDialog::AcceptOpen);
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    // The picker reports the files only when the choice is confirmed; cancelling it leaves the
    // session untouched.
    connect(m_picker, &QFileDialog::filesSelected, this, &ItemEditView::addFiles);
    m_picker->open();
}

// All the files are read before a single queued rebuild shows the new attachments and any read
// error.
void ItemEditView::addFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        m_session->addFile(path);
    }
    scheduleRebuild();
}

void ItemEditView::keyPressEvent(QKeyEvent* event)
{
    // QDialog would click whichever push button is the default at that moment; the form's rule
    // decides instead, so Return never reaches "삭제".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An editor with several lines takes Return as a line break itself, so the key arrives
        // here only from controls that did not use it.
        if (m_session->returnKey() == EditSession::ReturnKey::save) {
            save();
        }
        // Accepted even when nothing was saved; otherwise the key would travel on to the parent
        // widget.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ItemEditView::save()
{
    // Checked here as well as through the disabled button, so that no route into this method saves
    // an item without a title.
    if (!m_session->canSave()) {
        return;
    }
    // The outcome is built from the session first and then passed to the vault; handTo() turns the
    // vault's answer into the session's save error.
    const bool saved = m_session->handTo(
        [this](const EditSession::Outcome& outcome) {
            return m_context.vault.save(outcome.item, outcome.added, outcome.removed);
        },
        m_session->save());
    finishOrSayWhy(saved);
}

// Has no title check, so an item whose title was cleared can still be trashed. Files added and
// removed in the form go along with it.
void ItemEditView::moveToTrash()
{
    const bool trashed = m_session->handTo(
        [this](const EditSession::Outcome& outcome) {
            return m_context.vault.trash(outcome.item, outcome.added, outcome.removed);
        },
        m_session->forTrash());
    finishOrSayWhy(trashed);
}

// Closes the dialog on success. On failure the session still holds every edit and file, so the
// user can try again; the message stays visible until then.
void ItemEditView::finishOrSayWhy(bool written)
{
    if (written) {
        accept();
        return;
    }
    m_saveError->setText(m_session->saveError().value_or(QString()));
    m_saveError->setVisible(true);
}
