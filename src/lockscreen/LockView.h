#pragma once

#include "lockscreen/LockPromptRule.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"
#endif

class QLabel;
class QPushButton;
class ItemStore;

// The main window's content while the store is locked: asks for the device owner by itself when
// its window is (or becomes) the active one, and again on any click (LockPromptRule).
class LockView final : public QWidget
{
    Q_OBJECT

public:
    explicit LockView(ItemStore& vault, QWidget* parent = nullptr);

    bool failed() const { return m_rule.refused(); }
    QString statusText() const;

    void tryUnlock();
    // The window or the application became active.
    void activated();
    // Where the application's focus is now.
    LockPromptRule::Focus focus() const;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void askIf(LockPromptRule::Event event);
    void showAnswer();

    ItemStore& m_vault;
    LockPromptRule m_rule;
    QLabel* m_status = nullptr;
    QPushButton* m_button = nullptr;
    // The view hears how its unlock ended only while it exists.
    TaskScope m_unlocks;
};
