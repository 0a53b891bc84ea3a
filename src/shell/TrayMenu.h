#pragma once

#include <QMenu>

class MenuBarModel;
class QActionGroup;

// The tray item's menu, drawn from the model's rows and redrawn whenever they change. The people are
// one exclusive choice; the chosen one carries a check mark.
class TrayMenu final : public QMenu
{
    Q_OBJECT

public:
    explicit TrayMenu(MenuBarModel& model, QWidget* parent = nullptr);

signals:
    void openMainWindowRequested();
    void quickOpenRequested();
    void quitRequested();

private:
    void rebuild();

    MenuBarModel& m_model;
    QActionGroup* m_people = nullptr;
};
