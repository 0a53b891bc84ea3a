/*
 * Declares the window half of quick-open, which leaves decisions about keys and selection to its
 * model and the work itself to the controller. The controller drives it through the QuickPanelHost
 * overrides, while the read-only accessors expose its model and widgets.
 */
#pragma once

#include "fill/QuickPanelHost.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include "fill/QuickOpenPanelModel.h"
#endif

class Favicons;
class ItemListModel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QuickOpen;

// The floating quick-open panel: a search field over the logins, drawn by QuickOpenPanelModel's
// rules. It takes the keyboard while shown and hides when it loses it.
class QuickOpenPanel final : public QWidget, public QuickPanelHost
{
    Q_OBJECT

public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 420;
    static constexpr int kTopOffset = 160;
    // The y coordinate used when there is no screen to measure; x then stays as it is.
    static constexpr int kTopWithoutScreen = 640;

    QuickOpenPanel(QuickOpen& controller, Favicons* icons, QWidget* parent = nullptr);

    bool isPanelVisible() const override { return isVisible(); }
    void showPanel() override;
    // Only hides the window. Handing the keyboard back is the controller's part, so the panel's
    // own code calls the controller's hidePanel() instead.
    void hidePanel() override { hide(); }

    const QuickOpenPanelModel& model() const { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    QPushButton* unlockButton() const { return m_unlock; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reload();
    void act(const QuickOpenPanelModel::Outcome& outcome);
    void place();

    QuickOpen& m_controller;
    QuickOpenPanelModel m_model;
    // These widgets and the item model belong to Qt's parent tree under the panel, so the raw
    // pointers are not deleted here.
    ItemListModel* m_items = nullptr;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_body = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_unlock = nullptr;
};
