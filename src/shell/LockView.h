#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class Vault;

// The main window's content while the store is locked: asks for the device owner by itself when
// the application is (or becomes) active, and again on any click. After a refusal only a click or
// the "잠금 해제" button asks again.
class LockView final : public QWidget
{
    Q_OBJECT

public:
    // `applicationIsActive` tells whether the application is active now.
    LockView(Vault& vault, std::function<bool()> applicationIsActive, QWidget* parent = nullptr);

    bool failed() const { return m_failed; }
    QString statusText() const;

    void tryUnlock();
    // The window or the application became active.
    void activated();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setFailed(bool failed);

    Vault& m_vault;
    std::function<bool()> m_applicationIsActive;
    bool m_failed = false;
    bool m_shownOnce = false;
    QLabel* m_status = nullptr;
    QPushButton* m_button = nullptr;
};
