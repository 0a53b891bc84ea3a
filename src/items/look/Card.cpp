/*
 * Draws a rounded panel and stacks rows in it through a vertical layout without margins or gaps,
 * so the rows and their one-pixel dividers touch.
 */
#include "items/look/Card.h"

#include "items/look/SystemColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// A hairline inset 14 px on the leading side.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(14, 0, width() - 14, 1), SystemColor::separator(palette()));
    }
};

} // namespace

Card::Card(QWidget* parent)
    : QFrame(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setAttribute(Qt::WA_StyledBackground, false);
}

void Card::addRow(QWidget* row, bool dividerAbove)
{
    if (dividerAbove) {
        m_layout->addWidget(new Divider(this));
    }
    // Adding the row to the layout makes it a child of the card, which then deletes it. Dividers
    // are not counted as rows.
    m_layout->addWidget(row);
    ++m_rows;
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the border whole: at a
    // width of 100 it runs from 0.5 to 99.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    painter.fillPath(shape, palette().color(QPalette::Base));
    painter.setPen(QPen(SystemColor::separator(palette()), 1));
    painter.drawPath(shape);
}
