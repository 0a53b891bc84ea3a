/*
 * Paints a dashed drop target that is also a clickable button, and turns drag events into signals.
 * A drag does not change the look directly: the widget reports it with dragPresenceChanged, and
 * whoever listens answers through setTargeted(). Dropped URLs are passed on unchecked, so the
 * receiver decides which of them it can use.
 */
#include "import/ImportDropZone.h"

#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kMinimumHeight = 80;
constexpr int kSymbolSize = 26;
} // namespace

ImportDropZone::ImportDropZone(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("dropZone"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ImportDropZone::setTargeted(bool targeted)
{
    if (m_targeted != targeted) {
        m_targeted = targeted;
        update();
    }
}

void ImportDropZone::setEmphasised(bool emphasised)
{
    if (m_emphasised != emphasised) {
        m_emphasised = emphasised;
        update();
    }
}

QSize ImportDropZone::sizeHint() const
{
    return {480, kMinimumHeight};
}

QSize ImportDropZone::minimumSizeHint() const
{
    return {200, kMinimumHeight};
}

void ImportDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the border moves in by half the 1.5 pen width; otherwise
    // the outer half of the stroke would be cut off at the widget's edge.
    const QRectF border = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPen pen(m_targeted ? SystemColor::accent() : SystemColor::withOpacity(SystemColor::secondaryText(), 0.5), 1.5);
    pen.setDashPattern({6.0 / 1.5, 6.0 / 1.5}); // dash lengths count in pen widths
    painter.setPen(pen);
    painter.drawRoundedRect(border, 14, 14);

    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(m_emphasised ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // The text gets at most what the symbol, the 12 pixel gap and 40 pixels of margin leave: 402
    // at a width of 480. Shorter text keeps its own width, so symbol and text are centred as one
    // group.
    const int textWidth = std::min(metrics.horizontalAdvance(text()), width() - kSymbolSize - 12 - 40);
    const int total = kSymbolSize + 12 + textWidth;
    const int left = (width() - total) / 2;
    const QRect symbol(left, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
    const QColor ink = isEnabled() ? palette().color(QPalette::Text) : SystemColor::secondaryText();
    Symbols::paint(painter, QStringLiteral("doc"), symbol, ink);
    painter.setPen(ink);
    // QRect::right() is left + width - 1, so adding 13 leaves the 12 pixel gap counted in `total`.
    const QRect label(symbol.right() + 13, 0, textWidth, height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text(), Qt::ElideMiddle, textWidth));
}

void ImportDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that is not accepted here brings no drop, so one without URLs neither lights the
    // border nor reaches dropEvent().
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        emit dragPresenceChanged(true);
    }
}

void ImportDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void ImportDropZone::dragLeaveEvent(QDragLeaveEvent*)
{
    emit dragPresenceChanged(false);
}

void ImportDropZone::dropEvent(QDropEvent* event)
{
    // Every drop counts as taken, whatever it held.
    event->acceptProposedAction();
    // A drop ends the drag without a leave event, so the presence has to be cleared here too.
    emit dragPresenceChanged(false);
    emit urlsDropped(event->mimeData()->urls());
}
