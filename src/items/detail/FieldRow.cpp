/*
 * Lays out one card row and answers the pointer over it. Label and value stack in a column that
 * takes the spare width, with the trailing widget and the hint to its right. Enter and leave
 * events meet in setHovered(), which switches the hint and the tint drawn by paintEvent(). An
 * empty action turns off the hand cursor, the hint and the click together.
 */
#include "items/detail/FieldRow.h"

#include "items/look/ItemFonts.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

FieldRow::FieldRow(
    const QString& label, QWidget* value, QWidget* trailing, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_hint(new QLabel(this))
    , m_onTap(std::move(onTap))
{
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    m_label->setFont(ItemFonts::font(ItemFonts::Size::caption));
    QPalette secondary = m_label->palette();
    secondary.setColor(QPalette::WindowText, SystemColor::secondaryText());
    m_label->setPalette(secondary);
    // A hidden label takes no room in the column, while a label of one space keeps its line.
    m_label->setVisible(!label.isEmpty());
    column->addWidget(m_label);
    if (value) {
        column->addWidget(value);
    }
    row->addLayout(column, 1);
    if (trailing) {
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    m_hint->setPixmap(Symbols::icon(QStringLiteral("doc.on.doc"), SystemColor::secondaryText(), 12).pixmap(12, 12));
    m_hint->setObjectName(QStringLiteral("copyHint"));
    m_hint->hide();
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
}

QString FieldRow::label() const
{
    return m_label->text();
}

bool FieldRow::copyHintVisible() const
{
    // isHidden() reads the hint's own flag, so the answer also holds before the window is on
    // screen, when isVisible() would be false.
    return !m_hint->isHidden();
}

void FieldRow::setHovered(bool hover)
{
    m_hover = hover;
    m_hint->setVisible(m_hover && m_onTap);
    update();
}

void FieldRow::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void FieldRow::leaveEvent(QEvent*)
{
    setHovered(false);
}

void FieldRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The release also arrives here when a press was dragged off the row; the rect test then drops
    // it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
    }
}

void FieldRow::paintEvent(QPaintEvent*)
{
    if (m_hover) {
        QPainter painter(this);
        painter.fillRect(rect(), SystemColor::withOpacity(palette().color(QPalette::Text), 0.04));
    }
}
