/*
 * A button showing an item's present owner as a coloured dot and name, with a menu of all vaults
 * to move it to. The menu is filled once at construction, and each entry carries its position in
 * the vault list to choose().
 */
#include "items/OwnerMoveMenu.h"

#include "core/Vault.h"
#include "items/OwnerStyle.h"
#include "items/Symbols.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {

QIcon dot(const QColor& color)
{
    // 14 pixels at ratio 2 give 7 logical units, the size of the ellipse and of the button's icon.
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

OwnerMoveMenu::OwnerMoveMenu(Vault& vault, const Item& item, QWidget* parent)
    : QToolButton(parent)
    , m_vault(vault)
    , m_item(item)
{
    const auto info = vault.vaultInfo(item);
    m_owner = info ? info->name : QString();
    setIcon(dot(OwnerStyle::ownerColor(m_owner)));
    setIconSize(QSize(7, 7));
    // The general word covers both an unknown vault and one without a name.
    setText(m_owner.isEmpty() ? QStringLiteral("사람") : m_owner);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(QStringLiteral("다른 사람으로 옮기기"));
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    const QList<VaultInfo> vaults = vault.vaults();
    for (int i = 0; i < vaults.size(); ++i) {
        QAction* action = menu->addAction(vaults[i].name);
        if (vaultKey(vaults[i]) == item.vaultID) {
            action->setIcon(Symbols::icon(QStringLiteral("checkmark"), palette().color(QPalette::WindowText), 14));
        }
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    setMenu(menu);
}

void OwnerMoveMenu::choose(int index)
{
    // The vaults are read again at the click, so an index past the end of a list that has since
    // shrunk does nothing.
    const QList<VaultInfo> vaults = m_vault.vaults();
    if (index < 0 || index >= vaults.size()) {
        return;
    }
    m_vault.move({m_item.id}, vaults[index].zoneID, vaults[index].shared);
}
