/*
 * Declares a fixed-size square widget that animates from construction on, with no call to start
 * it.
 */
#pragma once

#include <QWidget>

class QTimer;

// A small spinning progress indicator.
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(int size = 16, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_step = 0;
};
