/*
 * A tool button that shows the owner's name with a coloured dot and pops up a menu of vaults.
 * Choosing an entry goes through choose, which asks the store to move the item. The button paints
 * itself so that the arrow sits inside the border; sizeHint, arrowRect and paintEvent share the
 * same arrow measures and must change together.
 */
#include "items/edit/OwnerMoveMenu.h"

#include "core/ItemStore.h"
#include "items/look/OwnerStyle.h"
#include "items/look/Symbols.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

// Room on the trailing side for the arrow; the style's own indicator sits on the border's corner.
constexpr int kArrowRoom = 16;
constexpr int kArrowSize = 8;

QIcon dot(const QColor& color)
{
    // 14 device pixels at a ratio of 2 make 7 by 7 logical units, so the circle is drawn in units
    // of 7 and matches the icon size set on the button.
    QPixmap pixmap(14, 14);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 7, 7));
    return QIcon(pixmap);
}

} // namespace

OwnerMoveMenu::OwnerMoveMenu(ItemStore& vault, const Item& item, QWidget* parent)
    : QToolButton(parent)
    , m_vault(vault)
    , m_item(item)
{
    const auto info = vault.vaultInfo(item);
    // Without vault info the name stays empty, and the button shows a general word instead while
    // ownerName returns the empty string.
    m_owner = info ? info->name : QString();
    setIcon(dot(OwnerStyle::ownerColor(m_owner)));
    setIconSize(QSize(7, 7));
    setText(m_owner.isEmpty() ? QStringLiteral("사람") : m_owner);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(QStringLiteral("다른 사람으로 옮기기"));
    auto* menu = new QMenu(this);
    m_choices = menu;
    const QList<VaultInfo>& vaults = vault.vaults();
    for (int i = 0; i < vaults.size(); ++i) {
        QAction* action = menu->addAction(vaults[i].name);
        if (vaultKey(vaults[i]) == item.vaultID) {
            action->setIcon(Symbols::icon(QStringLiteral("checkmark"), palette().color(QPalette::WindowText), 14));
        }
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    connect(this, &QToolButton::clicked, this, [this] {
        // popup returns at once, so the pressed look is set by hand here and taken back when the
        // menu is about to hide.
        setDown(true);
        m_choices->popup(mapToGlobal(QPoint(0, height())));
    });
    connect(menu, &QMenu::aboutToHide, this, [this] { setDown(false); });
}

QMenu* OwnerMoveMenu::choices() const
{
    return m_choices;
}

void OwnerMoveMenu::choose(int index)
{
    // The list is held by value so that the zone passed to move stays valid even if the store
    // changes its own list meanwhile.
    const QList<VaultInfo> vaults = m_vault.vaults();
    if (index < 0 || index >= vaults.size()) {
        return;
    }
    m_vault.move({m_item.id}, vaults[index].zoneID, vaults[index].shared);
}

QRect OwnerMoveMenu::arrowRect() const
{
    // In a button 100 wide and 24 high the arrow fills x 84 to 91 and y 8 to 15, which leaves 8
    // pixels free on the right.
    return QRect(width() - kArrowRoom, (height() - kArrowSize) / 2, kArrowSize, kArrowSize);
}

QSize OwnerMoveMenu::sizeHint() const
{
    // The 12 extra pixels equal what paintEvent cuts from the label, so the name keeps its full
    // width.
    return QToolButton::sizeHint() + QSize(kArrowRoom - 4, 0);
}

void OwnerMoveMenu::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // With this feature set, the style could draw its own menu mark besides the arrow painted
    // below.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    if (option.state & (QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised)) {
        painter.drawPrimitive(QStyle::PE_PanelButtonTool, option);
    }
    QStyleOptionToolButton label = option;
    label.rect = rect().adjusted(0, 0, -(kArrowRoom - 4), 0);
    painter.drawControl(QStyle::CE_ToolButtonLabel, label);
    QStyleOption arrow = option;
    arrow.rect = arrowRect();
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}
