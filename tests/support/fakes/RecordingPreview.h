#pragma once

#include "platform/desktop/Preview.h"

#include <QList>
#include <QUrl>

// Remembers every file it was asked to show, and answers as told.
class RecordingPreview final : public Preview
{
public:
    bool show(const QUrl& file) override;

    const QList<QUrl>& shown() const { return m_shown; }
    void setAccepting(bool accepting) { m_accepting = accepting; }

private:
    QList<QUrl> m_shown;
    bool m_accepting = true;
};
