#pragma once

#ifndef Q_MOC_RUN
#include "items/ItemViewContext.h"
#include "platform/TaskScope.h"
#endif

#include <QImage>
#include <QWidget>
#include <functional>

class BusyIndicator;

// One picture attachment at the column's full width: a placeholder with a spinner until the body
// has been fetched and decoded, then the picture, which fades in.
class AttachmentPicture : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPlaceholderHeight = 180;

    AttachmentPicture(const ItemViewContext& context, const Attachment& attachment, const Item& item,
        std::function<void()> onTap = {}, QWidget* parent = nullptr);

    bool hasImage() const { return !m_image.isNull(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void show(const QImage& image, bool fade);

    ItemViewContext m_context;
    Attachment m_attachment;
    Item m_item;
    std::function<void()> m_onTap;
    QImage m_image;
    double m_opacity = 1.0;
    BusyIndicator* m_spinner;
    // The load of the body; it finishes on its own when the picture goes.
    TaskScope m_load;
};
