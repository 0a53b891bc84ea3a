/*
 * Looks up decoded pictures and turns opened files into images.
 */
#include "items/detail/AttachmentPictures.h"

#include <QFile>
#include <QImageReader>

std::optional<QImage> AttachmentPictures::cached(const QUuid& id) const
{
    const auto found = m_images.constFind(id);
    if (found == m_images.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

QImage AttachmentPictures::decodeAndRemove(const QString& path)
{
    QImage image;
    {
        // The inner scope closes the reader, and its file, before the removal.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        image = reader.read();
    }
    QFile::remove(path);
    return image;
}
