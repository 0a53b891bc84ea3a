#include "shell/TrayMenu.h"

#include "shell/MenuBarModel.h"

TrayMenu::TrayMenu(MenuBarModel& model, QWidget* parent)
    : QMenu(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("trayMenu"));
    setToolTipsVisible(true);
    connect(&m_model, &MenuBarModel::changed, this, &TrayMenu::rebuild);
    rebuild();
}

void TrayMenu::rebuild()
{
    clear();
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
        case K::heading:
        case K::separator:
            break;
        }
    }
}
