#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <stop_token>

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
    ~ClipboardGuard();
    ClipboardGuard(const ClipboardGuard&) = delete;
    ClipboardGuard& operator=(const ClipboardGuard&) = delete;

    void copyToClipboard(const QString& text);

    // Clears scheduled and not yet run.
    int pendingClears() const { return *m_pending; }

private:
    Pasteboard& m_pasteboard;
    const SettingsStore& m_settings;
    Clock& m_clock;
    // Shared with the waiting clears, which see through it whether the guard still exists.
    std::shared_ptr<int> m_pending;
    // Requested when the guard goes: the waiting clears end at once.
    std::stop_source m_stop;
};
