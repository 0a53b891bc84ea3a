/*
 * Builds the start page and keeps it in step with the store: favourites as a card grid, recent
 * items as rows, and a notice when both lists are empty. Store signals add to m_changes and
 * request the coalesced refresh; refresh() hands both models new lists with the gathered changes,
 * chooses the visible blocks and calls layoutLists(). The two delegates paint from the models'
 * roles, and their size hints decide the fixed list heights, so each size hint must agree with its
 * paint method. Clicks leave as signals.
 */
#include "browse/HomeView.h"

#include "browse/CoalescedRefresh.h"
#include "browse/HomeGrid.h"
#include "core/ItemStore.h"
#include "core/queries/ItemQueries.h"
#include "core/queries/TitleOrder.h"
#include "items/ItemListModel.h"
#include "items/ItemRowModel.h"
#include "items/look/ItemFonts.h"
#include "items/look/ItemIcon.h"
#include "items/look/OwnerStyle.h"
#include "items/look/SystemColor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kIcon = 30;

QFont titleFont(bool semibold)
{
    return ItemFonts::font(ItemFonts::Size::body, semibold ? QFont::DemiBold : QFont::Normal);
}

QFont captionFont()
{
    return ItemFonts::font(ItemFonts::Size::caption);
}

// Title above the second line, each on one line, from `left` at `top`.
void paintTexts(QPainter& painter, const Item& item, const QRectF& box, bool semibold)
{
    const QFontMetrics titleMetrics(titleFont(semibold));
    const QFontMetrics captionMetrics(captionFont());
    painter.setFont(titleFont(semibold));
    painter.setPen(QApplication::palette().color(QPalette::Text));
    painter.drawText(QRectF(box.left(), box.top(), box.width(), titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(item.title, Qt::ElideRight, int(box.width())));
    painter.setFont(captionFont());
    painter.setPen(SystemColor::secondaryText());
    painter.drawText(QRectF(box.left(), box.top() + titleMetrics.height() + 1, box.width(), captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, captionMetrics.elidedText(item.subtitle(), Qt::ElideRight, int(box.width())));
}

// Height of the block paintTexts() draws: title line, a gap of 1, caption line. It measures the
// semibold title for the recent rows too, although they paint it in normal weight, so cards and
// rows share one text height.
double textHeight()
{
    return QFontMetrics(titleFont(true)).height() + 1 + QFontMetrics(captionFont()).height();
}

// A favourite as a card: icon above title and second line.
class FavCardDelegate : public QStyledItemDelegate
{
public:
    FavCardDelegate(Favicons* icons, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_icons(icons)
    { }

    // Called by layoutLists(), because the card width follows from the page width; until then the
    // grid's minimum column applies.
    void setCardWidth(int width) { m_width = width; }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The terms repeat the steps of paint(): inset, icon, gap, text, inset. With a text height
        // of 33 that is 12 + 30 + 8 + 33 + 12 = 95.
        return QSize(m_width, int(12 + kIcon + 8 + textHeight() + 12));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Item item = index.data(ItemListModel::ItemRole).value<Item>();
        // The view uses one painter for many rows, so the hints, pens and fonts set here must be
        // undone by restore().
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The half-unit inset keeps the 1 wide outline, which is drawn centred on the path, wholly
        // inside the cell.
        const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(card, 12, 12);
        const QColor primary = QApplication::palette().color(QPalette::Text);
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter->fillPath(shape, SystemColor::withOpacity(primary, hovered ? 0.06 : 0.035));
        painter->setPen(QPen(SystemColor::withOpacity(primary, 0.07), 1));
        painter->drawPath(shape);
        const QRectF inner = card.adjusted(12, 12, -12, -12);
        ItemIcon::paint(*painter, QRectF(inner.topLeft(), QSizeF(kIcon, kIcon)), item, m_icons);
        paintTexts(*painter, item, QRectF(inner.left(), inner.top() + kIcon + 8, inner.width(), textHeight()), true);
        painter->restore();
    }

private:
    Favicons* m_icons;
    int m_width = HomeGrid::kMinimumColumn;
};

// A recent item as a row: icon, title and second line, owner chip; a divider below all but the last.
class RecentRowDelegate : public QStyledItemDelegate
{
public:
    RecentRowDelegate(Favicons* icons, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_icons(icons)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Without a width in the option, 400 stands in. The height is the taller of icon and text
        // plus the 6 above and below that paint() takes off again: a text height of 33 gives 45,
        // one of 24 gives 6 + 30 + 6 = 42.
        return QSize(
            option.rect.width() > 0 ? option.rect.width() : 400, 6 + std::max<int>(kIcon, int(textHeight())) + 6);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Item item = index.data(ItemListModel::ItemRole).value<Item>();
        const ItemRowModel row = index.data(ItemListModel::RowRole).value<ItemRowModel>();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option.rect).adjusted(0, 6, 0, -6);
        if (option.state & QStyle::State_MouseOver) {
            painter->fillRect(
                option.rect, SystemColor::withOpacity(QApplication::palette().color(QPalette::Text), 0.04));
        }
        ItemIcon::paint(*painter, QRectF(box.left(), box.center().y() - kIcon / 2.0, kIcon, kIcon), item, m_icons);
        // `right` is where the text must end: the row's edge, or 4 before the chip if an owner is
        // shown.
        double right = box.right();
        if (row.owner && !row.owner->isEmpty()) {
            const QFont font = ItemFonts::sized(11, QFont::Medium);
            const QFontMetrics metrics(font);
            const double width = metrics.horizontalAdvance(*row.owner) + 14;
            const double height = metrics.height() + 4;
            const QRectF chip(right - width, box.center().y() - height / 2, width, height);
            const QColor color = OwnerStyle::ownerColor(*row.owner);
            QPainterPath capsule;
            capsule.addRoundedRect(chip, height / 2, height / 2);
            painter->fillPath(capsule, SystemColor::withOpacity(color, 0.12));
            painter->setFont(font);
            painter->setPen(SystemColor::tintText(color, option.palette));
            painter->drawText(chip, Qt::AlignCenter, *row.owner);
            right = chip.left() - 4;
        }
        const double left = box.left() + kIcon + 12;
        // In a narrow row the chip can start left of the text; the width is then held at 0 instead
        // of turning negative.
        paintTexts(*painter, item,
            QRectF(left, box.center().y() - textHeight() / 2, std::max(0.0, right - left), textHeight()), false);
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->setPen(QPen(SystemColor::withOpacity(QApplication::palette().color(QPalette::Text), 0.1), 1));
            // QRect::bottom() is the last pixel row of the cell, so adding 0.5 centres the 1 wide
            // line on it. The line starts at 42, the icon's 30 plus the gap of 12, which is the
            // text's left edge.
            const double y = option.rect.bottom() + 0.5;
            painter->drawLine(QPointF(option.rect.left() + 42, y), QPointF(option.rect.right(), y));
        }
        painter->restore();
    }

private:
    Favicons* m_icons;
};

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ItemFonts::font(ItemFonts::Size::body, QFont::DemiBold));
    return label;
}

// A list that shows rows and reports clicks but selects nothing. It needs no scroll bars because
// layoutLists() makes it as tall as its rows.
QListView* plainList(QAbstractItemModel* model, QWidget* parent)
{
    auto* list = new QListView(parent);
    list->setModel(model);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The delegates tint a row by State_MouseOver, so the view has to follow the pointer while no
    // button is pressed.
    list->setMouseTracking(true);
    list->setAttribute(Qt::WA_Hover);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list->setCursor(Qt::PointingHandCursor);
    return list;
}

} // namespace

// Members are initialised in the order the class declares them, and later ones take earlier ones:
// the page comes before the blocks, and the models and blocks before the lists. The first
// refresh() runs last, once delegates, layouts and connections exist.
HomeView::HomeView(const ItemViewContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_favoritesModel(new ItemListModel(context.vault, this))
    , m_recentsModel(new ItemListModel(context.vault, this))
    , m_scroll(new QScrollArea(this))
    , m_page(new QWidget)
    , m_favoritesBlock(new QWidget(m_page))
    , m_recentsBlock(new QWidget(m_page))
    , m_emptyBlock(new QWidget(m_page))
    , m_favorites(plainList(m_favoritesModel, m_favoritesBlock))
    , m_recents(plainList(m_recentsModel, m_recentsBlock))
    , m_refresh(new CoalescedRefresh([this] { refresh(); }, this))
{
    // layoutLists() casts this delegate back with static_cast, so installing another type here
    // means changing that code too.
    m_favorites->setItemDelegate(new FavCardDelegate(context.icons, m_favorites));
    m_favorites->setViewMode(QListView::IconMode);
    m_favorites->setMovement(QListView::Static);
    m_favorites->setResizeMode(QListView::Adjust);
    m_favorites->setWrapping(true);
    m_favorites->setUniformItemSizes(true);
    m_favorites->setAccessibleName(QStringLiteral("즐겨찾기"));
    m_recents->setItemDelegate(new RecentRowDelegate(context.icons, m_recents));
    m_recents->setUniformItemSizes(true);
    m_recents->setAccessibleName(QStringLiteral("최근 사용"));

    auto* favoritesLayout = new QVBoxLayout(m_favoritesBlock);
    favoritesLayout->setContentsMargins(0, 0, 0, 0);
    favoritesLayout->setSpacing(10);
    favoritesLayout->addWidget(heading(QStringLiteral("즐겨찾기"), m_favoritesBlock));
    favoritesLayout->addWidget(m_favorites);
    auto* recentsLayout = new QVBoxLayout(m_recentsBlock);
    recentsLayout->setContentsMargins(0, 0, 0, 0);
    recentsLayout->setSpacing(4);
    recentsLayout->addWidget(heading(QStringLiteral("최근 사용"), m_recentsBlock));
    recentsLayout->addSpacing(4);
    recentsLayout->addWidget(m_recents);

    m_emptyBlock->setObjectName(QStringLiteral("homeEmpty"));
    auto* emptyLayout = new QVBoxLayout(m_emptyBlock);
    emptyLayout->setContentsMargins(0, 48, 0, 0);
    emptyLayout->setSpacing(8);
    auto* emptyTitle = new QLabel(QStringLiteral("아직 항목이 없어요"), m_emptyBlock);
    emptyTitle->setFont(ItemFonts::font(ItemFonts::Size::title3, QFont::DemiBold));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyNote
        = new QLabel(QStringLiteral("새 항목을 만들거나 다른 암호 관리자에서 내보낸 파일을 가져오세요."), m_emptyBlock);
    emptyNote->setAlignment(Qt::AlignCenter);
    emptyNote->setWordWrap(true);
    QPalette notePalette = emptyNote->palette();
    notePalette.setColor(QPalette::WindowText, SystemColor::secondaryText());
    emptyNote->setPalette(notePalette);
    auto* newItem = new QPushButton(QStringLiteral("새 항목"), m_emptyBlock);
    newItem->setObjectName(QStringLiteral("homeNewItem"));
    auto* import = new QPushButton(QStringLiteral("가져오기…"), m_emptyBlock);
    import->setObjectName(QStringLiteral("homeImport"));
    connect(newItem, &QPushButton::clicked, this, &HomeView::newItemRequested);
    connect(import, &QPushButton::clicked, this, &HomeView::importRequested);
    auto* emptyButtons = new QHBoxLayout;
    emptyButtons->setSpacing(8);
    emptyButtons->addStretch();
    emptyButtons->addWidget(newItem);
    emptyButtons->addWidget(import);
    emptyButtons->addStretch();
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyNote);
    emptyLayout->addSpacing(6);
    emptyLayout->addLayout(emptyButtons);

    auto* pageLayout = new QVBoxLayout(m_page);
    // The side margins, 24 + 24, are the 48 that layoutLists() takes off the width, and the
    // maximum width of 820 below is its cap; change them together.
    pageLayout->setContentsMargins(24, 24, 24, 24);
    pageLayout->setSpacing(26);
    pageLayout->addWidget(m_favoritesBlock);
    pageLayout->addWidget(m_recentsBlock);
    pageLayout->addWidget(m_emptyBlock);
    pageLayout->addStretch();
    m_page->setMaximumWidth(820);

    // The page was made without a parent; setWidget() hands it to the scroll area, which then owns
    // it.
    m_scroll->setWidget(m_page);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    const auto open
        = [this](const QModelIndex& index) { emit openRequested(index.data(ItemListModel::ItemRole).value<Item>()); };
    connect(m_favorites, &QListView::clicked, this, open);
    connect(m_recents, &QListView::clicked, this, open);
    // This signal only gathers what changed, while the two below schedule the refresh that uses
    // it. Adding up keeps the details of several changes that end in one refresh.
    connect(
        &context.vault, &ItemStore::itemsChangedBy, this, [this](const ItemChanges& changes) { m_changes += changes; });
    connect(&context.vault, &ItemStore::itemsChanged, m_refresh, &CoalescedRefresh::request);
    connect(&context.vault, &ItemStore::vaultsChanged, m_refresh, &CoalescedRefresh::request);
    refresh();
}

// isHidden() reports the flag that refresh() set, not whether the block is on screen, so the
// answer also holds before the page is first shown. The next two methods rely on the same flag.
bool HomeView::favoritesShown() const
{
    return !m_favoritesBlock->isHidden();
}

bool HomeView::recentsShown() const
{
    return !m_recentsBlock->isHidden();
}

bool HomeView::emptyShown() const
{
    return !m_emptyBlock->isHidden();
}

void HomeView::flush()
{
    m_refresh->flush();
}

void HomeView::refresh()
{
    // Taken and reset once, before either model is filled, as both need the same set. On the first
    // run it is ItemChanges::all(), from the member's initialiser.
    const ItemChanges changes = std::exchange(m_changes, {});
    m_favoritesModel->setItems(m_context.vault.queries().favorites(), changes);
    m_recentsModel->setItems(m_context.vault.queries().recentItems(), changes);
    m_favoritesBlock->setHidden(m_favoritesModel->rowCount() == 0);
    m_recentsBlock->setHidden(m_recentsModel->rowCount() == 0);
    // Reads the flags the two lines above have just set, so it must stay after them.
    m_emptyBlock->setHidden(!m_favoritesBlock->isHidden() || !m_recentsBlock->isHidden());
    layoutLists();
}

void HomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // "recentIDs" changes without a store signal (an opened detail, a browser fill).
    refresh();
}

// A new width can change the number of columns, and with it the height the card list needs.
void HomeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLists();
}

void HomeView::layoutLists()
{
    // The lists do not scroll themselves: each is as tall as its rows, inside the page's scroll.
    const int width = std::min(820, m_scroll->viewport()->width()) - 48;
    // With no room inside the margins there is nothing to divide into columns, so the earlier
    // sizes stay.
    if (width <= 0) {
        return;
    }
    const int columns = HomeGrid::columns(width);
    // A cell is a card with its gap. At a width of 772, the most the cap allows, there are 784 /
    // 162 = 4 columns, a cell is 784 / 4 = 196 and the card is 184 wide.
    const int cell = (width + HomeGrid::kSpacing) / columns;
    auto* cards = static_cast<FavCardDelegate*>(m_favorites->itemDelegate());
    cards->setCardWidth(cell - HomeGrid::kSpacing);
    const int cardHeight = cards->sizeHint({}, {}).height();
    m_favorites->setGridSize(QSize(cell, cardHeight + HomeGrid::kSpacing));
    // Rounds up: 5 cards in 4 columns give (5 + 3) / 4 = 2 rows, and no cards give 3 / 4 = 0.
    const int rows = (m_favoritesModel->rowCount() + columns - 1) / columns;
    m_favorites->setFixedHeight(std::max(0, rows * (cardHeight + HomeGrid::kSpacing)));
    // The first row stands for all, since the delegate's height does not depend on the item. An
    // empty list gives -1, which the next line lifts to 0.
    const int rowHeight = m_recents->sizeHintForRow(0);
    m_recents->setFixedHeight(std::max(0, m_recentsModel->rowCount() * std::max(rowHeight, 0)));
    // setCardWidth() tells the view nothing, so the layout is redone explicitly.
    m_favorites->doItemsLayout();
}
