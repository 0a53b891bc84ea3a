/*
 * Writes each key press or text as one journal entry and counts it, so the count stays separate
 * from other fakes' entries in a shared journal.
 */
#include "support/fakes/RecordingKeySynth.h"

void RecordingKeySynth::pressKey(Key key, int modifiers)
{
    QString name = key == Key::a ? QStringLiteral("a")
        : key == Key::tab        ? QStringLiteral("tab")
                                 : QStringLiteral("return");
    // Modifiers are added in a fixed order, so a with both gives "key:a+command+shift".
    if (modifiers & command) {
        name += QStringLiteral("+command");
    }
    if (modifiers & shift) {
        name += QStringLiteral("+shift");
    }
    m_journal->append(QStringLiteral("key:") + name);
    ++m_count;
}

void RecordingKeySynth::typeString(const QString& text)
{
    m_journal->append(QStringLiteral("type:") + text);
    ++m_count;
}
