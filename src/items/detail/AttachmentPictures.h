#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QUuid>
#include <optional>

// Decoded picture attachments by attachment id, kept for the life of the process so that coming
// back to an item neither downloads nor decrypts its pictures again.
class AttachmentPictures
{
public:
    std::optional<QImage> cached(const QUuid& id) const;
    void insert(const QUuid& id, const QImage& image) { m_images.insert(id, image); }
    int size() const { return int(m_images.size()); }

    // Decodes an opened body and removes the file, which holds it in the clear; a null image when
    // it is no picture this system reads.
    static QImage decodeAndRemove(const QString& path);

private:
    QHash<QUuid, QImage> m_images;
};
