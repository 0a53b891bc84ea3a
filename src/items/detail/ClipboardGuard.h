#pragma once

#include "platform/TaskScope.h"

#include <QString>
#include <QtGlobal>

class Clock;
class Pasteboard;
class SettingsStore;

// The one way the application puts a secret on the clipboard: the text goes on at once and comes
// off again after "clipboardSeconds" of the shared suite, unless something else was copied since.
class ClipboardGuard
{
public:
    // The layers must outlive the guard; clears still pending when it goes are dropped.
    ClipboardGuard(Pasteboard& pasteboard, const SettingsStore& sharedDefaults, Clock& clock);
    ClipboardGuard(const ClipboardGuard&) = delete;
    ClipboardGuard& operator=(const ClipboardGuard&) = delete;

    void copyToClipboard(const QString& text);

    // Clears scheduled and not yet run.
    int pendingClears() const { return m_clears.running(); }

private:
    Pasteboard& m_pasteboard;
    const SettingsStore& m_settings;
    Clock& m_clock;
    // The waiting clears; they end at once when the guard goes.
    TaskScope m_clears;
};
