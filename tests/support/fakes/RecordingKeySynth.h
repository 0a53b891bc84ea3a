#pragma once

#include "platform/desktop/KeySynth.h"

#include <QStringList>

// Records every key press and typed text, as "key:a+command", "type:<text>", into `events` (which
// may be shared with other fakes to see the order of everything).
class RecordingKeySynth final : public KeySynth
{
public:
    explicit RecordingKeySynth(QStringList* journal = nullptr)
        : m_journal(journal ? journal : &events)
    { }

    void pressKey(Key key, int modifiers) override;
    void typeString(const QString& text) override;

    // Key presses and typed texts only.
    int keyEvents() const { return m_count; }
    QStringList events;

private:
    QStringList* m_journal;
    int m_count = 0;
};
