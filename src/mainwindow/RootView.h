#pragma once

#ifndef Q_MOC_RUN
#include "items/ItemViewContext.h"
#endif
#include "lockscreen/WhoAmIView.h"

#include <QPointer>
#include <QWidget>

class MainView;
class NavMemory;
class ItemStore;

// The main window's content while the store is unlocked: the main view, with the first-run sheet
// over it while this machine has no person.
class RootView final : public QWidget
{
    Q_OBJECT

public:
    RootView(ItemStore& vault, NavMemory& nav, const ItemViewContext& items, QWidget* parent = nullptr);
    ~RootView() override;

    WhoAmIView* sheet() const { return m_sheet; }
    MainView* mainView() const { return m_main; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateSheet();

    ItemStore& m_vault;
    MainView* m_main = nullptr;
    QPointer<WhoAmIView> m_sheet;
};
