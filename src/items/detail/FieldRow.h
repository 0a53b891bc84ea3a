#pragma once

#include <QWidget>
#include <functional>

class QLabel;

// One row of a card: a small label above a value, a trailing part, and while the pointer is over a
// row that copies, the copy hint. A click anywhere on the row runs its action.
class FieldRow : public QWidget
{
    Q_OBJECT

public:
    FieldRow(const QString& label, QWidget* value, QWidget* trailing = nullptr, std::function<void()> onTap = {},
        QWidget* parent = nullptr);

    bool hovered() const { return m_hover; }
    bool copyHintVisible() const;
    QString label() const;
    // Plays the pointer entering or leaving (also used by tests).
    void setHovered(bool hover);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
    QLabel* m_hint;
    std::function<void()> m_onTap;
    bool m_hover = false;
};
