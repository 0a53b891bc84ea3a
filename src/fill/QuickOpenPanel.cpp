/*
 * Builds the quick-open window and moves input between its widgets, the panel model and the
 * controller. Typing reaches the model through textEdited, keys through the event filter on the
 * search field, and clicks through the list. The model answers keys and clicks with an outcome,
 * which act() turns into a controller call. reload() then redraws prompt, page, rows and highlight
 * from the model and the vault's lock state, so the widgets hold no selection or search rule of
 * their own. The vault's signals lead to the same reload().
 */
#include "fill/QuickOpenPanel.h"

#include "core/ItemStore.h"
#include "fill/QuickOpen.h"
#include "fill/QuickOpenRowDelegate.h"
#include "items/Icons.h"
#include "items/ItemListModel.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(SystemColor::css(SystemColor::separator())));
    return line;
}

// Small secondary text, scaled from the label's own font: 10 pt becomes 8.5 pt.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setPalette(SystemColor::styled(label->palette(), SystemColor::TextStyle::secondary));
    return label;
}
} // namespace

// The controller is kept by reference, and the model's row callback captures it too, so it must
// outlive the panel.
QuickOpenPanel::QuickOpenPanel(QuickOpen& controller, Favicons* icons, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_controller(controller)
    , m_model([&controller](const QString& search) { return controller.rows(search); })
{
    // Leaves the area outside the rounded shape unpainted; paintEvent() has to draw the background
    // itself.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    // Without a compositor the transparent corners would show black: cut them off instead.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 16, 16);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    setWindowTitle(QStringLiteral("빠른 열기"));

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 14, 18, 14);
    headerLayout->setSpacing(10);
    auto* lock = new QLabel(header);
    lock->setPixmap(Icons::symbol(QStringLiteral("lock")).pixmap(20, 20));
    m_search = new QLineEdit(header);
    m_search->setFrame(false);
    QFont searchFont = m_search->font();
    searchFont.setPixelSize(20);
    m_search->setFont(searchFont);
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    // Keys go to the focused field first, so the filter is where the panel can take arrows, Return
    // and Escape before the line edit handles them.
    m_search->installEventFilter(this);
    headerLayout->addWidget(lock);
    headerLayout->addWidget(m_search, 1);

    m_items = new ItemListModel(controller.vault(), this);
    m_list = new QListView(this);
    m_list->setModel(m_items);
    // The view does not take ownership of a delegate, so the list is also passed as its parent to
    // have it deleted.
    m_list->setItemDelegate(new QuickOpenRowDelegate(icons, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(1);
    // A click on a row must not move focus out of the search field, or eventFilter() would see no
    // further keys.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setPalette(SystemColor::withReadableSelection(m_list->palette()));
    m_list->setStyleSheet(QStringLiteral("background: transparent;"));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* locked = new QWidget(this);
    auto* lockedLayout = new QVBoxLayout(locked);
    lockedLayout->setSpacing(12);
    lockedLayout->addStretch();
    auto* touch = new QLabel(locked);
    touch->setPixmap(Symbols::icon(QStringLiteral("lock"), SystemColor::secondaryText(palette()), 36).pixmap(36, 36));
    touch->setAlignment(Qt::AlignCenter);
    m_unlock = new QPushButton(QStringLiteral("잠금 해제"), locked);
    lockedLayout->addWidget(touch, 0, Qt::AlignHCenter);
    lockedLayout->addWidget(m_unlock, 0, Qt::AlignHCenter);
    lockedLayout->addStretch();
    connect(m_unlock, &QPushButton::clicked, this, [this] {
        // The coroutine starts at the call and runs on after the local task is dropped. Nothing
        // here waits for its result; the page changes when isLockedChanged calls reload().
        QCoro::Task<bool> unlocking = m_controller.vault().unlock();
        Q_UNUSED(unlocking)
    });

    // The order of these pages matters: reload() selects the list as index 0 and the locked page
    // as index 1.
    m_body = new QStackedWidget(this);
    m_body->addWidget(m_list);
    m_body->addWidget(locked);

    auto* footer = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(18, 9, 18, 9);
    footerLayout->addWidget(caption(QStringLiteral("↩ 아이디 · 비밀번호 넣고 로그인"), footer));
    footerLayout->addStretch();
    footerLayout->addWidget(caption(QStringLiteral("Ctrl+C 비밀번호 복사 · esc 닫기"), footer));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(divider(this));
    layout->addWidget(m_body, 1);
    layout->addWidget(divider(this));
    layout->addWidget(footer);

    // textEdited comes from the user's edits only. The clear() done on opening therefore does not
    // pass through here, which is why that handler resets the model itself.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.setSearch(text);
        reload();
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { act(m_model.click(index.row())); });
    connect(&controller.vault(), &ItemStore::itemsChanged, this, &QuickOpenPanel::reload);
    connect(&controller.vault(), &ItemStore::isLockedChanged, this, &QuickOpenPanel::reload);
    connect(&controller, &QuickOpen::quickOpenShown, this, [this] {
        m_model.reset();
        m_search->clear();
        reload();
    });
}

// Safe to call at any time after construction, since it derives the whole display from current
// state and keeps nothing from the previous call.
void QuickOpenPanel::reload()
{
    m_search->setPlaceholderText(QuickOpenPanelModel::prompt(m_controller.label()));
    const bool locked = m_controller.vault().isLocked();
    m_body->setCurrentIndex(locked ? 1 : 0);
    // A locked vault gets an empty list rather than just a hidden page, so the list model keeps no
    // items behind the locked page.
    m_items->setItems(locked ? QList<Item>() : m_model.rows());
    // The index is invalid when there are no rows or when the rows shrank below the selection.
    // With selection 4 and only 2 rows left nothing is highlighted, which agrees with the model:
    // its selectedItem() is empty then too.
    const QModelIndex current = m_items->index(m_model.selected(), 0);
    if (current.isValid()) {
        m_list->setCurrentIndex(current);
        m_list->scrollTo(current);
    } else {
        m_list->clearSelection();
    }
}

// Centres the panel horizontally on the primary screen's usable area. With an area starting at 0
// and 1920 wide, x is (1920 - 600) / 2 = 660, and y is 160 below the area's top.
void QuickOpenPanel::place()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        move(x(), kTopWithoutScreen);
        return;
    }
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + kTopOffset);
}

void QuickOpenPanel::showPanel()
{
    // Content and position are set before show(), so the window does not appear with the last
    // opening's rows or place.
    reload();
    place();
    show();
    raise();
    // On X11 the panel takes the keyboard itself; hiding it hands it back to the target.
    activateWindow();
    m_search->setFocus();
}

// Carries out what the model decided. The fill and copy cases dereference the item unchecked,
// which holds because the model returns those actions only together with an item; a new action
// that needs one must keep to this.
void QuickOpenPanel::act(const QuickOpenPanelModel::Outcome& outcome)
{
    using A = QuickOpenPanelModel::Outcome::Action;
    switch (outcome.action) {
    case A::fill: {
        // Started and not awaited, as with unlocking: control returns here at the coroutine's
        // first suspension, possibly before the fill has finished.
        QCoro::Task<> filling = m_controller.fill(*outcome.item);
        Q_UNUSED(filling)
        break;
    }
    case A::copy:
        m_controller.copyPassword(*outcome.item);
        break;
    case A::hide:
        m_controller.hidePanel();
        break;
    case A::none:
    case A::passOn:
        break;
    }
    // The controller call may have hidden the panel. If it is still up, the reload shows the moved
    // highlight after an arrow key, whose outcome is none.
    if (isVisible()) {
        reload();
    }
}

// Returning true consumes the key, while false lets the line edit handle it as ordinary input.
bool QuickOpenPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_search || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* press = static_cast<QKeyEvent*>(event);
    using K = QuickOpenPanelModel::Key;
    std::optional<K> key;
    switch (press->key()) {
    case Qt::Key_Down:
        key = K::down;
        break;
    case Qt::Key_Up:
        key = K::up;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = K::returnKey;
        break;
    case Qt::Key_Escape:
        key = K::escape;
        break;
    case Qt::Key_C:
        // A plain C is text for the search and leaves the key unset.
        if (press->modifiers() & Qt::ControlModifier) {
            key = K::copy;
        }
        break;
    default:
        break;
    }
    if (!key) {
        return false;
    }
    const QuickOpenPanelModel::Outcome outcome = m_model.key(*key);
    // Ctrl+C with no row to copy from comes back as passOn, so the field can still copy its own
    // selected text. Return without a row gives none instead and is consumed below.
    if (outcome.action == QuickOpenPanelModel::Outcome::Action::passOn) {
        return false;
    }
    act(outcome);
    return true;
}

void QuickOpenPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Hiding goes through the controller, not hide(), because the controller also hands the
    // keyboard back. The visibility test keeps an already hidden panel from asking again.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        m_controller.hidePanel();
    }
}

void QuickOpenPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the one-pixel outline on pixel centres, from 0.5 to 599.5 across,
    // so it is neither blurred nor cut at the edge. The radius matches the mask's.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(SystemColor::separator(palette()));
    painter.drawPath(shape);
}
