#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A square PNG padded with zero bytes to `bytes` (at least its own size), to stand for an icon of
// that size.
inline QByteArray paddedPng(int width, qsizetype bytes = 400)
{
    QImage image(width, width, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    data.append(QByteArray(qMax<qsizetype>(0, bytes - data.size()), '\0'));
    return data;
}
