#pragma once

#include <QDialog>

// The application's own viewer for an opened picture or text attachment. The opened file holds the
// body in the clear, so the viewer removes it when it closes.
class AttachmentPreview : public QDialog
{
    Q_OBJECT

public:
    // Nothing when the file is neither a picture nor text this viewer can show; the file then stays
    // for the caller to hand on.
    static AttachmentPreview* open(const QString& path, QWidget* parent = nullptr);
    ~AttachmentPreview() override;

    QString path() const { return m_path; }

private:
    AttachmentPreview(const QString& path, QWidget* content, QWidget* parent);

    QString m_path;
};
