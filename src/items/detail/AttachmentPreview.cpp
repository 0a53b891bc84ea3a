/*
 * Opens a file as a picture first, then as text, and builds the dialog only when one of them
 * works. From then on the dialog owns the file: closing deletes the dialog, and its destructor
 * removes the file.
 */
#include "items/detail/AttachmentPreview.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

constexpr qint64 kTextLimit = 4 * 1024 * 1024;

// Accepts up to and including 4 MiB of valid UTF-8. The size is checked before reading, so a huge
// file is never loaded.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kTextLimit) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A zero byte is valid UTF-8 and would pass the decoder, yet it marks binary data.
    if (bytes.contains('\0')) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

AttachmentPreview* AttachmentPreview::open(const QString& path, QWidget* parent)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    QWidget* content = nullptr;
    if (!image.isNull()) {
        auto* label = new QLabel;
        label->setPixmap(QPixmap::fromImage(image));
        auto* scroll = new QScrollArea;
        scroll->setWidget(label);
        scroll->setAlignment(Qt::AlignCenter);
        content = scroll;
    } else if (const auto text = readText(path)) {
        auto* editor = new QPlainTextEdit(*text);
        editor->setReadOnly(true);
        content = editor;
    } else {
        // No dialog exists yet, so the file is left in place.
        return nullptr;
    }
    auto* preview = new AttachmentPreview(path, content, parent);
    preview->resize(720, 560);
    preview->show();
    return preview;
}

AttachmentPreview::AttachmentPreview(const QString& path, QWidget* content, QWidget* parent)
    : QDialog(parent)
    , m_path(path)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QFileInfo(path).fileName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

AttachmentPreview::~AttachmentPreview()
{
    QFile::remove(m_path);
}
