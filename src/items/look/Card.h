#pragma once

#include <QFrame>

class QVBoxLayout;

// A rounded panel that stacks its rows with no spacing; rows may have a divider above them.
class Card : public QFrame
{
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr);

    void addRow(QWidget* row, bool dividerAbove = false);
    int rowCount() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
    int m_rows = 0;
};
