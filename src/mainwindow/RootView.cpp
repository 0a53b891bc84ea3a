/*
 * Fills the widget with the main view and opens or removes a window-modal sheet as the store's
 * state asks. Four store signals and showEvent all lead to updateSheet, which compares what is
 * needed with the sheet that exists, so it can run any number of times and in any order of
 * signals.
 */
#include "mainwindow/RootView.h"

#include "core/ItemStore.h"
#include "lockscreen/WhoAmIView.h"
#include "mainwindow/MainView.h"

#include <QVBoxLayout>

RootView::RootView(ItemStore& vault, NavMemory& nav, const ItemViewContext& items, QWidget* parent)
    : QWidget(parent)
    , m_vault(vault)
{
    setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_main = new MainView(items, nav, this);
    layout->addWidget(m_main);

    for (auto signal : {&ItemStore::vaultsChanged, &ItemStore::meChanged, &ItemStore::loadedOnceChanged,
             &ItemStore::isLockedChanged}) {
        connect(&m_vault, signal, this, &RootView::updateSheet);
    }
}

RootView::~RootView()
{
    // The sheet's parent is the window, not this view, so it would otherwise stay behind. The
    // QPointer is null if the sheet has already been deleted.
    if (m_sheet) {
        m_sheet->dismiss();
        delete m_sheet;
    }
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Needed because updateSheet opens nothing while the view is hidden, so a need that arose
    // earlier is picked up here.
    updateSheet();
}

void RootView::updateSheet()
{
    const bool needed = m_vault.needsWhoAmI() && isVisible();
    if (needed && !m_sheet) {
        m_sheet = new WhoAmIView(m_vault, window());
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->open();
    } else if (needed && !m_sheet->isVisible()) {
        m_sheet->open(); // closed by a quit that did not happen after all
    } else if (!m_vault.needsWhoAmI() && m_sheet) {
        // The condition leaves out visibility: hiding the view alone does not remove the sheet.
        // deleteLater lets sheet code that is still on the stack finish, and clearing the pointer
        // lets the next need build a new sheet.
        m_sheet->dismiss();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}
