#pragma once

#ifndef Q_MOC_RUN
#include "shared/items/Item.h"
#endif

#include <QPointer>
#include <QToolButton>

class ItemStore;
class QMenu;

// Shows whose an item is and moves it to another person's vault.
class OwnerMoveMenu : public QToolButton
{
    Q_OBJECT

public:
    OwnerMoveMenu(ItemStore& vault, const Item& item, QWidget* parent = nullptr);

    QString ownerName() const { return m_owner; }
    // The people to move to. A click pops it up without an event loop of its own, so a lock or a
    // refresh may take the button away while it is open.
    QMenu* choices() const;
    // Moves the item to the vault at `index` of the store's list, as choosing it does.
    void choose(int index);
    // Where the menu's arrow is drawn: inside the button, right of the name, clear of the border.
    QRect arrowRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ItemStore& m_vault;
    Item m_item;
    QString m_owner;
    QPointer<QMenu> m_choices;
};
