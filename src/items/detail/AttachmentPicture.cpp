/*
 * Shows a cached picture at once, or else loads it in a coroutine and fades it in. The load
 * fetches the body to a file, decodes it, removes the file and fills the shared cache, so a later
 * widget for the same attachment skips all of that. Once the image is known, the widget's height
 * follows its proportions.
 */
#include "items/detail/AttachmentPicture.h"

#include "items/BusyIndicator.h"
#include "items/detail/AttachmentPictures.h"
#include "items/look/SystemColor.h"
#include "shared/SharedDefaults.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

// A null image when the body cannot be fetched or decoded: the placeholder stays.
QCoro::Task<QImage> loadPicture(ItemViewContext context, Attachment attachment, Item item)
{
    // The arguments are taken by value because the coroutine keeps using them after its
    // suspension, when the widget that started it may be gone.
    QUrl url;
    try {
        auto fetching = context.fetchAttachment(attachment, item);
        url = co_await fetching;
    } catch (...) {
        co_return QImage();
    }
    // The opened body is plaintext: it goes as soon as it is decoded, view or no view.
    const QImage image = AttachmentPictures::decodeAndRemove(url.toLocalFile());
    // Only decoded images are cached, so after a failure the next widget for this attachment tries
    // again.
    if (!image.isNull()) {
        context.pictures.insert(attachment.id, image);
    }
    co_return image;
}

} // namespace

AttachmentPicture::AttachmentPicture(const ItemViewContext& context, const Attachment& attachment, const Item& item,
    std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_attachment(attachment)
    , m_item(item)
    , m_onTap(std::move(onTap))
    , m_spinner(new BusyIndicator(20, this))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(), so the height tracks the column's width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (const auto cached = m_context.pictures.cached(attachment.id)) {
        show(*cached, false);
    } else {
        m_load.start(loadPicture(m_context, m_attachment, m_item), [this](const QImage& image) {
            if (!image.isNull()) {
                show(image, true);
            }
        });
    }
}

void AttachmentPicture::show(const QImage& image, bool fade)
{
    m_image = image;
    m_spinner->hide();
    // The height changes from the placeholder's to the picture's, and the layout has to ask again.
    updateGeometry();
    if (fade) {
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(int(SharedDefaults::kEaseDuration.count()));
        animation->setEasingCurve(SharedDefaults::easeCurve());
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_opacity = value.toDouble();
            update();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    update();
}

int AttachmentPicture::heightForWidth(int width) const
{
    if (m_image.isNull() || m_image.width() == 0) {
        return kPlaceholderHeight;
    }
    // A 1600 x 1200 picture at width 400 gets 300. The floor of 1 keeps an extremely wide picture
    // from rounding down to no height.
    return qMax(1, int(double(width) * m_image.height() / m_image.width()));
}

QSize AttachmentPicture::sizeHint() const
{
    return QSize(400, heightForWidth(400));
}

void AttachmentPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a unit inwards, the outline of width 1 falls inside the widget instead of being cut at
    // its edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    painter.fillPath(shape, palette().color(QPalette::Base));
    if (!m_image.isNull()) {
        painter.save();
        painter.setClipPath(shape);
        painter.setOpacity(m_opacity);
        painter.drawImage(QRectF(rect()), m_image);
        // Ends the clip and the fade's opacity before the outline, which is drawn at full strength
        // throughout.
        painter.restore();
    }
    painter.setPen(QPen(SystemColor::separator(palette()), 1));
    painter.drawPath(shape);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void AttachmentPicture::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_onTap) {
        m_onTap();
    }
}
