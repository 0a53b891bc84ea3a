/*
 * Turns the model's rows into menu actions. The constructor sets the style and palette, builds the
 * menu once and has it rebuilt at each change of the model; a rebuild starts from an empty menu,
 * so an action must not be kept across changes. Picking a person, locking and unlocking go
 * straight to the model, while opening a window, quick open and quitting leave as signals.
 */
#include "shell/TrayMenu.h"

#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "shell/MenuBarModel.h"

#include <QActionGroup>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace {

// The chosen person carries a check mark: styles draw an exclusive choice as a radio dot or circle.
class CheckMarkStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    // Draws an exclusive row in two passes: the base style paints it as not checkable, which
    // leaves out the radio mark, and the check mark then goes on top if the row is checked. Other
    // elements pass through unchanged.
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item || item->checkType != QStyleOptionMenuItem::Exclusive) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem plain = *item;
        plain.checkType = QStyleOptionMenuItem::NotCheckable;
        plain.checked = false;
        QProxyStyle::drawControl(element, &plain, painter, widget);
        if (!item->checked) {
            return;
        }
        // The check column: as wide as the row is high, at least 21 pixels, inset by 7.
        const int column = std::max({int(item->rect.height() * 0.79), item->maxIconWidth, 21});
        // With no icons, a row 40 pixels high gives int(31.6) = 31 and a mark of 24; a row 24 high
        // gives 18, raised to 21, and a mark of 14.
        const int side = column - 7;
        QRect mark(item->rect.left() + 7, item->rect.center().y() - side / 2, side, side);
        // Mirrors the mark to the other side in a right-to-left layout.
        mark = visualRect(item->direction, item->rect, mark);
        const bool selected = item->state & State_Selected;
        Symbols::paint(*painter, QStringLiteral("checkmark"), QRectF(mark),
            item->palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    }
};

} // namespace

TrayMenu::TrayMenu(MenuBarModel& model, QWidget* parent)
    : QMenu(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("trayMenu"));
    setToolTipsVisible(true);
    auto* style = new CheckMarkStyle;
    // setStyle takes no ownership, so the menu is made the parent that deletes the style.
    style->setParent(this);
    setStyle(style);
    // The heading is a disabled row, so that it is no command; it reads as a quiet heading, not as
    // greyed-out text.
    QPalette quiet = palette();
    const QColor heading = SystemColor::text(SystemColor::TextStyle::secondary, quiet);
    // Styles differ in the role they use for menu text, so three are set. The colour belongs to
    // the Disabled group, so other disabled rows take it too.
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        quiet.setColor(QPalette::Disabled, role, heading);
    }
    setPalette(quiet);
    connect(&m_model, &MenuBarModel::changed, this, &TrayMenu::rebuild);
    rebuild();
}

void TrayMenu::rebuild()
{
    clear();
    // Rebuilt from a person's own click: the old group goes once that click is over.
    if (m_people) {
        m_people->deleteLater();
    }
    m_people = new QActionGroup(this);
    m_people->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    using K = TrayRow::Kind;
    for (const TrayRow& row : m_model.rows()) {
        if (row.kind == K::separator) {
            addSeparator();
            continue;
        }
        QAction* action = addAction(row.text);
        action->setEnabled(row.enabled);
        action->setToolTip(row.toolTip);
        switch (row.kind) {
        case K::person:
            action->setCheckable(true);
            action->setChecked(row.checked);
            m_people->addAction(action);
            // Keeps its own copy of the name, since the row reference belongs to the loop and the
            // click comes later.
            connect(action, &QAction::triggered, this, [this, name = row.text] { m_model.pickPerson(name); });
            break;
        case K::quickOpen:
            connect(action, &QAction::triggered, this, &TrayMenu::quickOpenRequested);
            break;
        case K::openMainWindow:
            connect(action, &QAction::triggered, this, &TrayMenu::openMainWindowRequested);
            break;
        case K::unlock:
            connect(action, &QAction::triggered, this, [this] { m_model.unlock(); });
            break;
        case K::lock:
            connect(action, &QAction::triggered, this, [this] { m_model.lock(); });
            break;
        case K::quit:
            connect(action, &QAction::triggered, this, &TrayMenu::quitRequested);
            break;
        // A heading is text without a command. Separators never get this far and are named only to
        // complete the switch.
        case K::heading:
        case K::separator:
            break;
        }
    }
}
