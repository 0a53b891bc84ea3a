/*
 * Shows one item as a scrolling column of cards, with a toolbar above and a copy notice floating
 * over it. build() makes the fixed frame once; rebuildColumn() empties and refills the column, and
 * changes to the reveal or history state go through it. The model supplies DetailRow values, which
 * rowFor() turns into widgets. Clicks on rows end in copy(), which fills the clipboard and raises
 * the notice, or in showAttachment(), which runs a coroutine and marks the file busy through
 * setOpening() until it ends.
 */
#include "items/detail/ItemDetailView.h"

#include "core/ErrorMessage.h"
#include "core/ItemStore.h"
#include "core/queries/BreachCheck.h"
#include "items/BusyIndicator.h"
#include "items/detail/AttachmentPicture.h"
#include "items/detail/AttachmentPreview.h"
#include "items/detail/ClipboardGuard.h"
#include "items/detail/FieldRow.h"
#include "items/detail/TOTPRow.h"
#include "items/edit/ItemEditView.h"
#include "items/edit/OwnerMoveMenu.h"
#include "items/look/Card.h"
#include "items/look/ItemFonts.h"
#include "items/look/ItemIcon.h"
#include "items/look/KindStyle.h"
#include "items/look/Pill.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "platform/desktop/Preview.h"
#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The label has no parent yet; the layout or setParent() call at the caller gives it one. An
// invalid colour, the default, leaves the palette alone.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color = QColor())
{
    auto* label = new QLabel(text);
    label->setFont(font);
    // By default QLabel guesses the format, and a title, note or password that looks like HTML
    // would be rendered instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

QToolButton* symbolButton(const QString& symbol, const QColor& color, const QString& help = QString())
{
    auto* button = new QToolButton;
    button->setIcon(Symbols::icon(symbol, color, 16));
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A value with a symbol before it, as a label in title-and-icon style.
QWidget* withSymbol(const QString& symbol, QLabel* value)
{
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::icon(symbol, SystemColor::symbolInk(), 16).pixmap(16, 16));
    line->addWidget(icon);
    line->addWidget(value, 1);
    return box;
}

} // namespace

ItemDetailView::ItemDetailView(const ItemViewContext& context, const Item& item, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_model(item, context.sharedDefaults.boolValue(SharedDefaults::Keys::showPasswords))
    , m_toast(context.clock, [this] { updateToast(); })
{
    setAutoFillBackground(true);
    build();
    SharedDefaults::markRecent(m_context.sharedDefaults, item.id);
}

ItemDetailView::~ItemDetailView() = default;

void ItemDetailView::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Toolbar.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 0);
    toolbar->addStretch(1);
    // Moving to another owner and trashing make sense only outside the trash; the edit button
    // below is there in both cases.
    if (!m_model.item().trashed) {
        auto* owner = new OwnerMoveMenu(m_context.vault, m_model.item());
        owner->setObjectName(QStringLiteral("ownerMenu"));
        toolbar->addWidget(owner);
        auto* trash = symbolButton(
            QStringLiteral("trash"), SystemColor::red(), QStringLiteral("휴지통으로 (휴지통에서 되살릴 수 있어요)"));
        trash->setObjectName(QStringLiteral("trashButton"));
        connect(trash, &QToolButton::clicked, this, &ItemDetailView::moveToTrash);
        toolbar->addWidget(trash);
    }
    auto* editButton = new QPushButton(QStringLiteral("편집"));
    editButton->setObjectName(QStringLiteral("editButton"));
    connect(editButton, &QPushButton::clicked, this, &ItemDetailView::edit);
    toolbar->addWidget(editButton);
    outer->addLayout(toolbar);

    // Hidden, the label takes no room under the toolbar; showAttachment() fills and shows it when
    // a file can't be opened.
    m_error = textLabel(QString(), ItemFonts::font(ItemFonts::Size::caption), SystemColor::warningText());
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setContentsMargins(24, 4, 24, 0);
    m_error->hide();
    outer->addWidget(m_error);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("column"));
    m_column->setMaximumWidth(680);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(24, 24, 24, 24);
    m_columnLayout->setSpacing(18);
    // The two stretches centre the column once it reaches its maximum width. In a holder 1000 wide
    // the column takes 680 and the remaining 320 is split into 160 on each side; below 680 the
    // column takes everything.
    centre->addStretch(0);
    centre->addWidget(m_column, 1);
    centre->addStretch(0);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // The notice's material is the palette's, a little translucent over the values.
    m_toastBox = new QFrame(this);
    m_toastBox->setObjectName(QStringLiteral("toastBox"));
    const QPalette colours = palette();
    // The rule matches the object name set above, which keeps the border and the fill off the
    // symbol and the label inside. Changing the name means changing the rule too.
    m_toastBox->setStyleSheet(QStringLiteral("#toastBox { background: %1; border: 1px solid %2; border-radius: 18px; }")
                                  .arg(SystemColor::css(SystemColor::withOpacity(
                                           SystemColor::surface(SystemColor::Surface::toast, colours), 0.94)),
                                      SystemColor::css(SystemColor::separator(colours))));
    auto* toastLine = new QHBoxLayout(m_toastBox);
    toastLine->setContentsMargins(14, 9, 16, 9);
    toastLine->setSpacing(6);
    auto* toastSymbol = new QLabel(m_toastBox);
    toastSymbol->setObjectName(QStringLiteral("toastSymbol"));
    toastSymbol->setPixmap(
        Symbols::icon(QStringLiteral("checkmark.circle.fill"), SystemColor::green(), 16).pixmap(16, 16));
    toastLine->addWidget(toastSymbol);
    m_toastLabel = textLabel(QString(), ItemFonts::font(ItemFonts::Size::callout, QFont::Medium),
        SystemColor::text(SystemColor::TextStyle::primary, colours));
    m_toastLabel->setObjectName(QStringLiteral("toast"));
    m_toastLabel->setParent(m_toastBox);
    toastLine->addWidget(m_toastLabel);
    m_toastBox->hide();

    // Comes last because it fills the column layout made above.
    rebuildColumn();
}

void ItemDetailView::rebuildColumn()
{
    // The map points at stacks inside the rows deleted below. Clearing it first keeps setOpening()
    // from reaching a deleted widget; rowFor() enters the new ones.
    m_fileTrailing.clear();
    // takeAt() hands over the layout item but not its widget, so both are deleted here. The
    // closing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* child = m_columnLayout->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    const Item& item = m_model.item();
    m_columnLayout->addWidget(header());
    if (m_model.credentialCount() > 0) {
        m_columnLayout->addWidget(credentialsCard());
    }
    if (const QList<DetailRow> fields = m_model.fieldRows(); !fields.isEmpty()) {
        m_columnLayout->addWidget(cardOf(fields, QStringLiteral("fieldsCard")));
    }
    if (const QList<DetailRow> passkeys = m_model.passkeyRows(); !passkeys.isEmpty()) {
        m_columnLayout->addWidget(section(QStringLiteral("패스키"), cardOf(passkeys, QStringLiteral("passkeysCard"))));
    }
    for (const Attachment& picture : m_model.pictures()) {
        // The lambda keeps its own copy of the attachment, because the list from pictures() is
        // gone once the loop ends and the click comes later.
        auto* view = new AttachmentPicture(m_context, picture, item, [this, picture] { showAttachment(picture); });
        view->setObjectName(QStringLiteral("picture"));
        m_columnLayout->addWidget(view);
    }
    if (const QList<DetailRow> files = m_model.fileRows(); !files.isEmpty()) {
        m_columnLayout->addWidget(section(QStringLiteral("첨부 파일"), cardOf(files, QStringLiteral("filesCard"))));
    }
    if (!item.notes.isEmpty()) {
        auto* card = new Card;
        auto* notes = textLabel(item.notes, ItemFonts::font(ItemFonts::Size::body));
        notes->setObjectName(QStringLiteral("notes"));
        notes->setWordWrap(true);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notes->setContentsMargins(14, 14, 14, 14);
        card->addRow(notes);
        // For an item that is itself a note the text is the main content, so its card goes in
        // without a heading.
        m_columnLayout->addWidget(m_model.notesHaveHeader() ? section(QStringLiteral("메모"), card) : card);
    }
    if (!item.passwordHistory.isEmpty()) {
        auto* toggle = new QToolButton;
        toggle->setObjectName(QStringLiteral("historyToggle"));
        toggle->setText(m_model.historyTitle());
        toggle->setFont(ItemFonts::font(ItemFonts::Size::callout));
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The arrow is chosen when the button is made; a click flips the flag and rebuilds the
        // column, which gives a new button with the other arrow.
        toggle->setArrowType(m_showHistory ? Qt::DownArrow : Qt::RightArrow);
        toggle->setAutoRaise(true);
        toggle->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; }").arg(SystemColor::css(SystemColor::secondaryText())));
        connect(toggle, &QToolButton::clicked, this, [this] {
            m_showHistory = !m_showHistory;
            rebuildColumn();
        });
        m_columnLayout->addWidget(toggle, 0, Qt::AlignLeft);
        // Old passwords become widgets only while the section is open.
        if (m_showHistory) {
            m_columnLayout->addWidget(cardOf(m_model.historyRows(), QStringLiteral("historyCard")));
        }
    }
    // Tags and dates.
    auto* footer = new QWidget;
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 4, 0, 0);
    footerLayout->setSpacing(4);
    if (!item.tags.isEmpty()) {
        auto* tags = new QHBoxLayout;
        tags->setContentsMargins(0, 0, 0, 6);
        for (const QString& tag : item.tags) {
            tags->addWidget(new Pill(QStringLiteral("#") + tag, QString(), SystemColor::gray()));
        }
        tags->addStretch(1);
        footerLayout->addLayout(tags);
    }
    for (const QString& line : {m_model.modifiedLine(), m_model.createdLine()}) {
        footerLayout->addWidget(
            textLabel(line, ItemFonts::font(ItemFonts::Size::caption), SystemColor::tertiaryText()));
    }
    m_columnLayout->addWidget(footer);
    // Takes up the spare height, so a short item keeps its cards at the top instead of spreading
    // them out.
    m_columnLayout->addStretch(1);
}

QWidget* ItemDetailView::header()
{
    const Item& item = m_model.item();
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(16);
    row->addWidget(new ItemIcon(item, 64, m_context.icons));
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* title = textLabel(item.title, ItemFonts::font(ItemFonts::Size::title2, QFont::Bold));
    title->setObjectName(QStringLiteral("title"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    const KindStyle kind = KindStyle::of(item.kind);
    pills->addWidget(new Pill(kind.name, kind.symbol, kind.tint));
    // Without vault information the pill is left out and the rest of the line closes up.
    if (const auto vault = m_context.vault.vaultInfo(item)) {
        // The vault's displayed name alone picks the symbol: exactly "공용" gets two persons, any
        // other name one.
        const bool household = vault->name == QStringLiteral("공용");
        pills->addWidget(new Pill(vault->name,
            household ? QStringLiteral("person.2.fill") : QStringLiteral("person.fill"), SystemColor::gray()));
    }
    if (item.favorite) {
        pills->addWidget(new Pill(QStringLiteral("즐겨찾기"), QStringLiteral("star.fill"), SystemColor::yellow()));
    }
    pills->addStretch(1);
    column->addLayout(pills);
    row->addLayout(column, 1);
    return header;
}

QWidget* ItemDetailView::credentialsCard()
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("credentialsCard"));
    for (const DetailRow& row : m_model.credentialRows()) {
        // This row must not reach rowFor(): its value is the stored secret and carries no secret
        // flag, so it would be printed as plain text. TOTPRow gets the secret and the clock
        // instead.
        if (row.role == DetailRow::Role::oneTimeCode) {
            auto* code = new TOTPRow(
                row.value,
                [this](const QString& shown) {
                    // The callback receives the code as shown, so "123 456" is copied as "123456",
                    // the same form CodeRing::copyText() gives.
                    QString digits = shown;
                    digits.remove(QLatin1Char(' '));
                    copy(digits, QStringLiteral("일회용 코드"));
                },
                m_context.clock);
            code->setObjectName(QStringLiteral("totpRow"));
            card->addRow(code, true);
            continue;
        }
        card->addRow(rowFor(row), row.dividerAbove);
    }
    return card;
}

// Draws the rows in the order given. Whether a divider goes above a row was settled by the model,
// so the card needs no rule of its own for the first row. The name becomes the card's object name.
QWidget* ItemDetailView::cardOf(const QList<DetailRow>& rows, const QString& name)
{
    auto* card = new Card;
    card->setObjectName(name);
    for (const DetailRow& row : rows) {
        card->addRow(rowFor(row), row.dividerAbove);
    }
    return card;
}

// Puts a small heading over a finished card. The layout makes the new box the parent of the card,
// so deleting the box in rebuildColumn() deletes the card too.
QWidget* ItemDetailView::section(const QString& title, QWidget* body)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label
        = textLabel(title, ItemFonts::font(ItemFonts::Size::caption, QFont::DemiBold), SystemColor::secondaryText());
    label->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(body);
    return box;
}

// Makes the value label first, then lets the role decide what goes around it. Password and website
// add a trailing part and fall through to the common FieldRow at the end, as do the roles without
// a case. Passkey and file return a row of their own, with a symbol before the value and no
// copying.
QWidget* ItemDetailView::rowFor(const DetailRow& row)
{
    const Item& item = m_model.item();
    QFont font = ItemFonts::font(ItemFonts::Size::body, QFont::Normal, m_model.monospaced(row));
    // Spacing is set only when the model asks for it, which is while the password shows as
    // bullets.
    if (m_model.tracking(row) > 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_model.tracking(row));
    }
    QLabel* value = textLabel(m_model.displayValue(row), font);
    value->setObjectName(QStringLiteral("value"));
    QWidget* trailing = nullptr;
    std::function<void()> onTap;
    if (row.copyText) {
        // Text and label are copied into the action, since the row belongs to a list that is gone
        // by the time of a click. Without copyText the action stays empty, and FieldRow then shows
        // neither hand nor hint.
        const QString text = *row.copyText;
        const QString label = row.copyLabel;
        onTap = [this, text, label] { copy(text, label); };
    }
    switch (row.role) {
    case DetailRow::Role::password: {
        trailing = new QWidget;
        auto* marks = new QHBoxLayout(trailing);
        marks->setContentsMargins(0, 0, 0, 0);
        marks->setSpacing(6);
        if (const auto strength = ItemDetailModel::strengthPill(item.password)) {
            auto* pill = new Pill(*strength, QString(), SystemColor::orange());
            pill->setObjectName(QStringLiteral("strengthPill"));
            marks->addWidget(pill);
        }
        // Looked up by item id in the results as they stand when the row is built.
        if (m_context.vault.breachCheck().breached().contains(item.id)) {
            auto* pill = new Pill(QStringLiteral("유출됨"), QString(), SystemColor::red());
            pill->setObjectName(QStringLiteral("breachPill"));
            marks->addWidget(pill);
        }
        if (m_model.hasEyeButton()) {
            // The symbol needs no update on a click: toggleReveal() rebuilds the column, and the
            // new button picks its symbol from the new state. With passwords set to show at all
            // times there is nothing to toggle and no button.
            auto* eye = symbolButton(
                m_model.revealed() ? QStringLiteral("eye.slash") : QStringLiteral("eye"), SystemColor::secondaryText());
            eye->setObjectName(QStringLiteral("eyeButton"));
            connect(eye, &QToolButton::clicked, this, &ItemDetailView::toggleReveal);
            marks->addWidget(eye);
        }
        value->setObjectName(QStringLiteral("passwordValue"));
        break;
    }
    case DetailRow::Role::website: {
        value->setPalette([&] {
            QPalette p = value->palette();
            p.setColor(QPalette::WindowText, SystemColor::accent());
            return p;
        }());
        if (row.link) {
            const QUrl url = *row.link;
            // The button handles its own clicks, so opening the site doesn't also copy the
            // address; a click elsewhere on the row does that.
            auto* link = symbolButton(QStringLiteral("arrow.up.right.square"), SystemColor::secondaryText());
            link->setObjectName(QStringLiteral("linkButton"));
            link->setToolTip(url.toString());
            connect(link, &QToolButton::clicked, this, [this, url] { m_context.open(url); });
            trailing = link;
        }
        break;
    }
    case DetailRow::Role::passkey: {
        QWidget* box = withSymbol(QStringLiteral("person.badge.key"), value);
        trailing = textLabel(row.trailing, ItemFonts::font(ItemFonts::Size::caption), SystemColor::secondaryText());
        return new FieldRow(row.label, box, trailing, {});
    }
    case DetailRow::Role::file: {
        // Rows of this role come from fileRows(), which fills in the attachment; a row without one
        // must not get here. The copy lives on in the click action.
        const Attachment attachment = *row.attachment;
        QWidget* box = withSymbol(QStringLiteral("doc"), value);
        // Page 0 is the chevron and page 1 the busy indicator. The fixed size keeps the row from
        // shifting when they swap.
        auto* stack = new QStackedWidget;
        auto* chevron = new QLabel;
        chevron->setPixmap(
            Symbols::icon(QStringLiteral("chevron.right"), SystemColor::tertiaryText(), 11).pixmap(11, 11));
        stack->addWidget(chevron);
        stack->addWidget(new BusyIndicator(14));
        stack->setFixedSize(16, 16);
        // Restores the busy mark when the column is rebuilt while a file is still opening. An
        // empty m_opening equals no id, which gives the chevron.
        stack->setCurrentIndex(m_opening == attachment.id ? 1 : 0);
        m_fileTrailing.insert(attachment.id, stack);
        return new FieldRow(row.label, box, stack, [this, attachment] { showAttachment(attachment); });
    }
    default:
        break;
    }
    auto* fieldRow = new FieldRow(row.label, value, trailing, onTap);
    // Trimming turns the single space of an unnamed field into nothing, so such a row is named
    // just "row:".
    fieldRow->setObjectName(QStringLiteral("row:") + row.label.trimmed());
    return fieldRow;
}

void ItemDetailView::copy(const QString& text, const QString& label)
{
    m_context.clipboard.copyToClipboard(text);
    // The notice gets the label and not the text, so copying a masked password doesn't put it on
    // screen.
    m_toast.show(label);
}

void ItemDetailView::updateToast()
{
    if (m_toast.copied()) {
        // The order matters: the new text decides the size, and the size decides the centred
        // position. Raising comes last, to put the box above the scroll area.
        m_toastLabel->setText(m_toast.text());
        m_toastBox->adjustSize();
        placeToast();
        m_toastBox->show();
        m_toastBox->raise();
    } else {
        m_toastBox->hide();
    }
}

void ItemDetailView::placeToast()
{
    // Centred, 24 above the lower edge. In a view of 800 by 600, a box of 200 by 36 goes to x =
    // 300 and y = 540.
    m_toastBox->move((width() - m_toastBox->width()) / 2, height() - m_toastBox->height() - 24);
}

void ItemDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout moves the box, so it has to follow each resize here, shown or not.
    placeToast();
}

void ItemDetailView::toggleReveal()
{
    m_model.toggleReveal();
    // One switch covers the password and the secret fields, which sit in different cards, so the
    // whole column is made anew.
    rebuildColumn();
}

void ItemDetailView::moveToTrash()
{
    m_context.vault.trash({m_model.item().id});
}

void ItemDetailView::edit()
{
    auto* sheet = new ItemEditView(m_context, m_model.item(), this);
    // Without this, closed sheets would pile up as children of the view until the view itself is
    // deleted.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

namespace {

// What opening an attachment came to: the opened copy, or why there is none.
struct OpenedAttachment
{
    QUrl url;
    // Empty means success; the coroutine and the code that receives its result both decide by this
    // text and not by the URL.
    QString failure;
};

// Takes everything by value, because the coroutine can be suspended while the view goes away and
// references into the view would then dangle. A failed fetch becomes text in the result, not an
// exception for the caller. The stop token is checked after the fetch, the first moment at which
// there is a copy to remove.
QCoro::Task<OpenedAttachment> openForViewing(
    ItemViewContext context, Attachment attachment, Item item, std::stop_token viewGone)
{
    OpenedAttachment opened;
    try {
        auto fetching = context.fetchAttachment(attachment, item);
        opened.url = co_await fetching;
    } catch (const std::exception& error) {
        opened.failure = errorMessage(error);
    }
    if (!opened.failure.isEmpty()) {
        // Failures are reported through the context as well as returned, so the message has a way
        // out even when the view that would show it is gone. The callback is optional.
        if (context.reportError) {
            context.reportError(opened.failure);
        }
    } else if (viewGone.stop_requested()) {
        // Nobody will look at it: the plaintext copy goes at once.
        QFile::remove(opened.url.toLocalFile());
    }
    co_return opened;
}

} // namespace

void ItemDetailView::showAttachment(const Attachment& attachment)
{
    // Marks the file busy before the work starts; the handler below clears the mark in the same
    // way after a failure, a preview or a hand-over.
    setOpening(attachment.id);
    m_opens.start(
        openForViewing(m_context, attachment, m_model.item(), m_opens.token()), [this](const OpenedAttachment& opened) {
            if (!opened.failure.isEmpty()) {
                m_error->setText(opened.failure);
                m_error->show();
            } else if (AttachmentPreview* preview = AttachmentPreview::open(opened.url.toLocalFile(), this)) {
                // Reached when open() returned a preview for this file; on null, the context's
                // preview gets the URL instead.
                emit previewOpened(preview);
            } else {
                m_context.preview.show(opened.url);
            }
            setOpening(std::nullopt);
        });
}

void ItemDetailView::setOpening(std::optional<QUuid> id)
{
    // Stored before the pages are switched, because the loop compares with it and rowFor() reads
    // it for rows built later. An empty id turns each listed file back to its chevron. Pictures
    // have no entry in the map, so opening one changes no page here.
    m_opening = id;
    for (auto it = m_fileTrailing.constBegin(); it != m_fileTrailing.constEnd(); ++it) {
        it.value()->setCurrentIndex(m_opening == it.key() ? 1 : 0);
    }
}
