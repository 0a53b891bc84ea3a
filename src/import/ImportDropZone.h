#pragma once

#include <QAbstractButton>
#include <QList>
#include <QUrl>

// The import sheet's drop zone: a button with a document symbol and a text inside a dashed rounded
// border, which takes drops of local files.
class ImportDropZone final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ImportDropZone(QWidget* parent = nullptr);

    // The border takes the accent colour while a drag is over the zone.
    void setTargeted(bool targeted);
    bool targeted() const { return m_targeted; }
    // Semibold once a file is chosen.
    void setEmphasised(bool emphasised);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void dragPresenceChanged(bool present);
    void urlsDropped(const QList<QUrl>& urls);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool m_targeted = false;
    bool m_emphasised = false;
};
