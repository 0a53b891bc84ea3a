#pragma once

#include "platform/desktop/Pasteboard.h"

#include <QObject>

class QClipboard;

// The session's clipboard through QClipboard (X11 or Wayland, whatever Qt runs on). Every text it
// writes carries the hint "x-kde-passwordManagerHint: secret", which clipboard managers honour by
// not keeping it in their history. Needs a QGuiApplication.
class SystemPasteboard final : public QObject, public Pasteboard
{
    Q_OBJECT

public:
    explicit SystemPasteboard(QObject* parent = nullptr);

    void setSecretText(const QString& text) override;
    // Empties the clipboard only while this process still owns it.
    void clearContents() override;
    qint64 changeCount() const override { return m_changeCount; }
    bool ownsContents() const override;

private:
    QClipboard* m_clipboard;
    qint64 m_changeCount = 0;
    bool m_owned = false;
    bool m_writing = false;
};
