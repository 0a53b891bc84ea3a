#pragma once

#include "shell/WhoAmIView.h"

#include <QPointer>
#include <QWidget>

class Vault;

// The main window's content while the store is unlocked. Until the main window's own views exist it
// shows a panel that says so. It puts up the first-run sheet while this machine has no person.
class RootView final : public QWidget
{
    Q_OBJECT

public:
    explicit RootView(Vault& vault, QWidget* parent = nullptr);
    ~RootView() override;

    WhoAmIView* sheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateSheet();

    Vault& m_vault;
    QPointer<WhoAmIView> m_sheet;
};
