/*
 * Turns a secret and a clock into a code label and an animated ring, refreshed once a second. A
 * timer drives tick(), which derives one CodeRing from the secret and the current time; the label,
 * the ring and the copy action all take from it, so they agree. Ring keeps the fraction it paints
 * apart from the one it was last given and glides between the two.
 */
#include "items/detail/TOTPRow.h"

#include "items/detail/FieldRow.h"
#include "items/look/ItemFonts.h"
#include "items/look/SystemColor.h"
#include "platform/Clock.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

// The countdown ring: track, the arc of the seconds left from the top, and the number.
class Ring : public QWidget
{
public:
    explicit Ring(QWidget* parent)
        : QWidget(parent)
        , m_animation(new QVariantAnimation(this))
    {
        setFixedSize(22, 22);
        m_animation->setDuration(1000);
        m_animation->setEasingCurve(QEasingCurve::Linear);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_shown = value.toDouble();
            update();
        });
    }

    // Starts each glide from the fraction on screen, so a tick that comes before the last glide
    // ended causes no jump. Showing 0.50 and given 0.47, the arc moves there over one second, the
    // length of a tick.
    void set(const CodeRing& ring)
    {
        const bool first = !m_started;
        m_started = true;
        m_ring = ring;
        m_animation->stop();
        if (first) {
            m_shown = ring.fraction(); // a new row starts at the right place
            update();
            return;
        }
        m_animation->setStartValue(m_shown);
        m_animation->setEndValue(ring.fraction());
        m_animation->start();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the 3-pixel pen falls outside the path; the 1.5 inset keeps the stroke inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(SystemColor::separator(palette()), 3));
        painter.drawEllipse(box);
        painter.setPen(
            QPen(m_ring.urgent() ? SystemColor::red() : SystemColor::accent(), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock, so 90 * 16
        // is the top and a negative span runs clockwise. At 0.25 the span is -1440, a quarter
        // turn.
        painter.drawArc(box, 90 * 16, -int(m_shown * 360 * 16));
        painter.setPen(SystemColor::secondaryText());
        QFont font = ItemFonts::sized(9, QFont::DemiBold);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, m_ring.secondsText());
    }

private:
    CodeRing m_ring;
    double m_shown = 1.0;
    bool m_started = false;
    QVariantAnimation* m_animation;
};

TOTPRow::TOTPRow(const QString& secret, std::function<void(const QString&)> onCopy, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_secret(secret)
    , m_onCopy(std::move(onCopy))
    , m_clock(clock)
    , m_timer(new QTimer(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_code = new QLabel;
    QFont font = ItemFonts::font(ItemFonts::Size::title3, QFont::DemiBold);
    m_code->setFont(font);
    m_ringView = new Ring(nullptr);
    m_row = new FieldRow(QStringLiteral("일회용 코드"), m_code, m_ringView, [this] {
        if (m_ring && m_onCopy) {
            m_onCopy(m_ring->code);
        }
    });
    layout->addWidget(m_row);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TOTPRow::tick);
    m_timer->start();
    // Fills the row now rather than after the timer's first second.
    tick();
}

void TOTPRow::tick()
{
    // Without a code m_ring is empty, which hides the row and leaves the copy action nothing to
    // hand over.
    m_ring = CodeRing::at(m_secret, m_clock.now());
    m_row->setVisible(m_ring.has_value());
    if (m_ring) {
        m_code->setText(m_ring->code);
        m_ringView->set(*m_ring);
    }
}
