/*
 * Draws twelve fading spokes and turns them by repainting from a timer: each tick advances m_step,
 * from which paintEvent works out how strong each spoke is.
 */
#include "items/BusyIndicator.h"

#include "items/look/SystemColor.h"

#include <QPainter>
#include <QTimer>

BusyIndicator::BusyIndicator(int size, QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setFixedSize(size, size);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    m_timer->start();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double r = width() / 2.0;
    for (int i = 0; i < 12; ++i) {
        // Ticks since the head passed spoke i: with m_step 2, spoke 2 has age 0 and alpha 200,
        // spoke 3 has age 11 and alpha 46. The added 12 keeps the remainder from going negative.
        const int age = (m_step - i + 12) % 12;
        const QColor ink = SystemColor::withOpacity(palette().color(QPalette::Text), (200 - age * 14) / 255.0);
        painter.setPen(QPen(ink, r * 0.18, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        painter.rotate(30);
    }
}
