/*
 * Shows section headings and filter rows in a list, above a footer for picking a person and
 * opening the settings. The model supplies the rows and a delegate paints them, with placesOf as
 * the shared geometry for painting, tooltips and the ideal width. The choice lives in m_filter: a
 * user's choice goes through choose, which stores and announces it, while setFilter and model
 * changes go through selectRow, which only moves the list's selection. Row heights are fitted
 * again when the list is resized or its rows change.
 */
#include "sidebar/CategorySidebar.h"

#include "browse/RightClickGuard.h"
#include "core/ItemStore.h"
#include "items/look/ItemFonts.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "sidebar/CategorySidebarModel.h"
#include "sidebar/SidebarRowHeights.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Where a row's symbol, label and count go within its rectangle.
struct RowPlaces
{
    QRectF box;
    QRectF symbol;
    QRectF count;
    QRectF label;
};

// Shared by the painting, the tooltip test and idealWidth, so that measured and drawn widths
// agree.
QFont labelFont()
{
    return ItemFonts::font(ItemFonts::Size::callout);
}

QFont countFont()
{
    return ItemFonts::font(ItemFonts::Size::caption);
}

// Works inwards from both ends: the symbol at the left, the count at the right, and the label in
// what remains. A badge of 0 gives no count and leaves its space to the label.
RowPlaces placesOf(const QRect& rect, const SidebarRow& row)
{
    RowPlaces places;
    places.box = QRectF(rect).adjusted(8, 1, -8, -1);
    places.symbol = QRectF(places.box.left() + 8, places.box.center().y() - 8, 16, 16);
    double right = places.box.right() - 8;
    if (row.badge > 0) {
        const double width = QFontMetricsF(countFont()).horizontalAdvance(QString::number(row.badge));
        places.count = QRectF(right - width, places.box.top(), width, places.box.height());
        right -= width + 8;
    }
    // In a row 200 wide starting at 0, the box runs from 8 to 192 and the symbol from 16 to 32. A
    // count 20 wide ends at 184, so the label runs from 40 to 156, which is 116 pixels; without a
    // count it gets 144. The maximum keeps a very narrow row from giving a negative width.
    places.label = QRectF(places.symbol.right() + 8, places.box.top(), std::max(0.0, right - places.symbol.right() - 8),
        places.box.height());
    return places;
}

bool labelElided(const QRect& rect, const SidebarRow& row)
{
    // The same decision the painting makes.
    const int room = int(placesOf(rect, row).label.width());
    return row.type == SidebarRow::Type::row
        && QFontMetrics(labelFont()).elidedText(row.label, Qt::ElideRight, room) != row.label;
}

} // namespace

// Paints a section heading, or a row's symbol, label and count; a label cut short shows whole in
// its tooltip (and always in the row's accessible text).
class SidebarRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Written by fitRows, which must then have the list laid out again, because sizeHint is where
    // the view learns of new heights.
    SidebarRowHeights heights;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const SidebarRow row = index.data(CategorySidebarModel::RowRole).value<SidebarRow>();
        // The option's rectangle can be empty, and the width is 200 then.
        const int width = option.rect.width() > 0 ? option.rect.width() : 200;
        return QSize(width, row.type == SidebarRow::Type::section ? heights.section : heights.row);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const SidebarRow row = index.data(CategorySidebarModel::RowRole).value<SidebarRow>();
        // The view uses one painter for its rows, so both ways out of this method restore it.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const RowPlaces places = placesOf(option.rect, row);
        if (row.type == SidebarRow::Type::section) {
            // The heading keeps its 20 pixels at the bottom; a shorter line has less space above it.
            const double above = std::max(0.0, places.box.height() - 20);
            painter->setFont(ItemFonts::font(ItemFonts::Size::caption, QFont::DemiBold));
            painter->setPen(SystemColor::secondaryText(option.palette));
            // A heading 30 high has a box of 28, which leaves 8 pixels above the text; one 20 high
            // has a box of 18 and leaves none.
            painter->drawText(places.box.adjusted(6, above, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, row.label);
            painter->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(places.box, 6, 6);
            painter->fillPath(shape, SystemColor::withOpacity(SystemColor::accent(), 0.18));
        }
        const QColor text = option.palette.color(QPalette::Text);
        const QColor tint = row.symbolColor.isValid() ? row.symbolColor : SystemColor::accent();
        Symbols::paint(*painter, row.symbol, places.symbol, tint);
        if (row.badge > 0) {
            painter->setFont(countFont());
            painter->setPen(SystemColor::secondaryText(option.palette));
            painter->drawText(places.count, Qt::AlignVCenter, QString::number(row.badge));
        }
        // Has to come before the label is drawn, since the elision below measures with the
        // painter's current font.
        painter->setFont(labelFont());
        painter->setPen(text);
        painter->drawText(places.label, Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(row.label, Qt::ElideRight, int(places.label.width())));
        painter->restore();
    }

    // Takes over tooltips on valid rows and leaves other help events to the base class. The
    // rectangle given to showText ties the tip to its row, so it goes when the pointer leaves, and
    // returning true marks the event as handled.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid()) {
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        const SidebarRow row = index.data(CategorySidebarModel::RowRole).value<SidebarRow>();
        if (labelElided(option.rect, row)) {
            QToolTip::showText(event->globalPos(), row.label, view->viewport(), option.rect);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
};

namespace {

// The label starts without a parent; adding it to the footer's layout gives it one.
QLabel* smallLabel(const QString& text, const QColor& color, bool semibold)
{
    auto* label = new QLabel(text);
    label->setFont(ItemFonts::font(ItemFonts::Size::caption2, semibold ? QFont::DemiBold : QFont::Normal));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

CategorySidebar::CategorySidebar(ItemStore& vault, QWidget* parent)
    : QWidget(parent)
    , m_vault(vault)
    , m_model(new CategorySidebarModel(vault, this))
    , m_list(new QListView(this))
    , m_delegate(new SidebarRowDelegate(m_list))
    , m_person(new QComboBox(this))
    , m_settings(new QToolButton(this))
{
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Row heights depend on the list's own height, so its resize events are watched directly.
    m_list->installEventFilter(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows take drops but cannot be dragged; the view passes a drop on to the model.
    m_list->setDragDropMode(QAbstractItemView::DropOnly);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAccessibleName(QStringLiteral("사이드바"));
    RightClickGuard::install(m_list);

    // Must follow setModel, which gives the list a new selection model. Setting another model
    // later would leave this connection on the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& index) { choose(index); });
    connect(m_list, &QListView::clicked, this, &CategorySidebar::clicked);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CategorySidebar::showMenu);
    // A reset drops the list's selection and a recompute may move rows, so both restore it from
    // m_filter.
    connect(m_model, &CategorySidebarModel::rowsRecomputed, this, &CategorySidebar::selectRow);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CategorySidebar::selectRow);
    connect(m_model, &CategorySidebarModel::rowsRecomputed, this, &CategorySidebar::fitRows);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CategorySidebar::fitRows);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CategorySidebar::fitRows);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CategorySidebar::fitRows);

    // Footer: who this machine fills for, and the settings.
    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(14, 0, 14, 10);
    footerLayout->setSpacing(6);
    auto* divider = new QFrame(footer);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(SystemColor::css(SystemColor::separator())));
    footerLayout->addWidget(divider);
    footerLayout->addSpacing(4);
    footerLayout->addWidget(smallLabel(QStringLiteral("자동 채우기"), SystemColor::secondaryText(), true));
    m_person->setAccessibleName(QStringLiteral("자동 채우기"));
    m_person->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    footerLayout->addWidget(m_person, 0, Qt::AlignLeft);
    QLabel* hint = smallLabel(
        QStringLiteral("이 기기에서 브라우저 · 앱 로그인에 바로 넣을 사람"), SystemColor::tertiaryText(), false);
    hint->setWordWrap(true);
    footerLayout->addWidget(hint);
    footerLayout->addSpacing(6);
    m_settings->setText(QStringLiteral("설정"));
    m_settings->setIcon(Symbols::icon(QStringLiteral("gearshape"), SystemColor::secondaryText()));
    m_settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_settings->setAutoRaise(true);
    m_settings->setFont(ItemFonts::font(ItemFonts::Size::callout));
    m_settings->setCursor(Qt::PointingHandCursor);
    footerLayout->addWidget(m_settings, 0, Qt::AlignLeft);
    connect(m_settings, &QToolButton::clicked, this, &CategorySidebar::settingsRequested);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(footer);

    fillPersonPicker();
    connect(&vault, &ItemStore::vaultsChanged, this, &CategorySidebar::fillPersonPicker);
    connect(&vault, &ItemStore::meChanged, this, &CategorySidebar::fillPersonPicker);
    // activated comes from the user's choice and not from setCurrentIndex, so filling the picker
    // never writes a person back. Picking the current name again changes nothing.
    connect(m_person, &QComboBox::activated, this, [this](int index) {
        const QString name = m_person->itemText(index);
        if (name != m_vault.me()) {
            m_vault.setMe(name);
        }
    });
}

int CategorySidebar::idealWidth()
{
    // The longest fixed label beside a three-digit count, with the row's margins; names of people
    // longer than that are cut short and shown whole in the tooltip.
    QStringList labels {QStringLiteral("약한 비밀번호"), QStringLiteral("즐겨찾기")};
    for (const ItemKind kind : ItemKinds::all()) {
        labels << ItemKinds::label(kind);
    }
    double widest = 0;
    for (const QString& label : labels) {
        widest = std::max(widest, QFontMetricsF(labelFont()).horizontalAdvance(label));
    }
    SidebarRow row;
    row.badge = 999;
    const RowPlaces places = placesOf(QRect(0, 0, 1000, SidebarRowHeights::kRow), row);
    // Measures a trial row 1000 wide: what its label does not get is what the margins, symbol and
    // count need. A count 24 wide leaves the label 912, so 88 are needed, and a widest label of
    // 100 gives 188. Rounding up keeps that label whole.
    return int(std::ceil(widest + 1000 - places.label.width()));
}

SidebarRowHeights CategorySidebar::rowHeights() const
{
    return m_delegate->heights;
}

// Applies the tooltip's own test to the row's present rectangle, so the answer changes with the
// list's width. An invalid index gives false.
bool CategorySidebar::labelCutShort(int row) const
{
    const QModelIndex index = m_model->index(row);
    return index.isValid()
        && labelElided(m_list->visualRect(index), index.data(CategorySidebarModel::RowRole).value<SidebarRow>());
}

bool CategorySidebar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::Resize) {
        fitRows();
    }
    // The resize is only observed here and still goes on to the list.
    return QWidget::eventFilter(watched, event);
}

void CategorySidebar::fitRows()
{
    int rows = 0;
    int sections = 0;
    for (const SidebarRow& row : m_model->rows()) {
        (row.type == SidebarRow::Type::section ? sections : rows) += 1;
    }
    const SidebarRowHeights fitted = SidebarRowHeights::fitting(rows, sections, m_list->contentsRect().height());
    // Lays the list out again only when the heights differ, as the view would otherwise keep the
    // sizes it has already asked for.
    if (fitted != m_delegate->heights) {
        m_delegate->heights = fitted;
        m_list->doItemsLayout();
    }
}

void CategorySidebar::fillPersonPicker()
{
    // Clearing and refilling pass through other current entries, which listeners of the picker
    // must not see.
    const QSignalBlocker blocker(m_person);
    m_person->clear();
    for (const VaultInfo& info : m_vault.personVaults()) {
        m_person->addItem(info.name);
    }
    // findText gives -1 when no entry has this name, and the picker then shows no choice.
    m_person->setCurrentIndex(m_person->findText(m_vault.me()));
}

// Sets the choice from outside without emitting filterChosen. An empty filter clears the
// selection.
void CategorySidebar::setFilter(const std::optional<SidebarFilter>& filter)
{
    m_filter = filter;
    selectRow();
}

void CategorySidebar::selectRow()
{
    const int row = m_filter ? m_model->rowOf(*m_filter) : -1;
    // The changes below fire currentChanged, which calls choose. While the flag is up, choose
    // returns at once, so a selection made by code is not taken for the user's.
    m_selecting = true;
    if (row < 0) {
        // Only the list is cleared. m_filter keeps its value when its row is absent, so the
        // selection returns once the model has that row again.
        m_list->selectionModel()->clear();
        m_list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    } else {
        const QModelIndex index = m_model->index(row);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_selecting = false;
}

void CategorySidebar::choose(const QModelIndex& index)
{
    if (m_selecting || !index.isValid()) {
        return;
    }
    const QVariant value = index.data(CategorySidebarModel::FilterRole);
    if (!value.isValid()) {
        // A section heading: the chosen row stays chosen.
        selectRow();
        return;
    }
    const auto filter = value.value<SidebarFilter>();
    // One click on a new row brings both currentChanged and clicked. The second call stops here,
    // so filterChosen goes out once.
    if (m_filter == filter) {
        return;
    }
    // Stored before the signal, so that a handler calling setFilter has the last word.
    m_filter = filter;
    emit filterChosen(filter);
}

void CategorySidebar::clicked(const QModelIndex& index)
{
    // The row may have been current already (after the filter was cleared): a click still chooses it.
    choose(index);
    const QVariant value = index.data(CategorySidebarModel::FilterRole);
    const SidebarFilter all(SidebarFilter::Case::all);
    // m_filter may have become "all" through this very click, so the callback runs on the first
    // click of that row as well as on later ones.
    if (value.isValid() && value.value<SidebarFilter>() == all && m_filter == all && m_onAll) {
        m_onAll();
    }
}

// Returns null for a row out of range or without entries. Otherwise the menu deletes itself when
// closed; one that is never shown lasts as long as this widget.
QMenu* CategorySidebar::menuForRow(int row)
{
    if (row < 0 || row >= m_model->rows().size()) {
        return nullptr;
    }
    // A copy, because the menu stays open after this call and the model may change its rows
    // meanwhile. The actions capture it by value for the same reason.
    const SidebarRow line = m_model->rows().at(row);
    const QList<SidebarMenuEntry> entries = SidebarMenuEntry::of(line, m_vault, bool(m_onRename));
    if (entries.isEmpty()) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const SidebarMenuEntry& entry : entries) {
        QAction* action = menu->addAction(entry.text);
        action->setEnabled(entry.enabled);
        if (entry.destructive) {
            action->setIcon(Symbols::icon(QStringLiteral("trash"), SystemColor::red()));
        }
        connect(action, &QAction::triggered, this, [this, entry, line] {
            switch (entry.action) {
            case SidebarMenuEntry::Action::fillFor:
                // Filling and renaming both dereference the row's vault, so such entries may exist
                // only for rows that have one.
                m_vault.setMe(line.vault->name);
                break;
            case SidebarMenuEntry::Action::rename:
                if (m_onRename) {
                    m_onRename(*line.vault);
                }
                break;
            case SidebarMenuEntry::Action::emptyTrash:
                m_vault.emptyTrash();
                break;
            }
        });
    }
    return menu;
}

void CategorySidebar::showMenu(const QPoint& position)
{
    // A right click shows the row's menu and leaves the chosen row as it is.
    const QModelIndex index = m_list->indexAt(position);
    // Empty space gives -1 and so no menu. popup returns at once, which is why the menu cannot be
    // a local object. The position is relative to the viewport, as scroll areas report it.
    if (QMenu* menu = menuForRow(index.isValid() ? index.row() : -1)) {
        menu->popup(m_list->viewport()->mapToGlobal(position));
    }
}
