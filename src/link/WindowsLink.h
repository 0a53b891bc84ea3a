#pragma once

#include "platform/TaskScope.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <stop_token>

class Clock;
class Keychain;
class LinkStore;
class SettingsStore;
class WindowsInbox;
class WindowsKeyStore;
class WindowsRelay;

// When the Windows link works: a snapshot upload a while after the items change (one upload for a
// burst of changes), an inbox poll after each scheduled upload and every five minutes, and the
// two operations with which the settings tab sets the link up and takes it down.
class WindowsLink
{
public:
    static constexpr double launchDelay = 4.0;
    static constexpr double changeDelay = 10.0;
    static constexpr double passwordDelay = 0.5;
    static constexpr std::chrono::seconds pollInterval {300};

    WindowsLink(LinkStore& store, WindowsKeyStore& keys, Keychain& keychain, SettingsStore& defaults,
        WindowsRelay& relay, WindowsInbox& inbox, Clock& clock);
    ~WindowsLink();
    WindowsLink(const WindowsLink&) = delete;
    WindowsLink& operator=(const WindowsLink&) = delete;

    // Once, at launch: follows the items, starts the five-minute poll and schedules an upload.
    void startWindowsLink();
    // Replaces the pending scheduled upload by one `seconds` from now; nothing unless the link is
    // ready. The task uploads, then polls the inbox whatever the upload did.
    void scheduleWindowsUpload(double seconds);
    // New keys from the password (off the main thread), the code when one was typed, forgets the
    // upload bookkeeping and schedules an upload. False, with nothing changed, when the keys could
    // not be made or stored.
    QCoro::Task<bool> setWindowsPassword(QString password, QString code);
    // Deletes the key record and "winLastSent"; the code and "winFiles" stay.
    void unlinkWindows();

    // The code as stored: white space other than line breaks trimmed from both ends (no-break and
    // ideographic spaces included), upper-cased.
    static QString normalizedConnectionCode(const QString& typed);

    // Scheduled tasks started so far; for tests and diagnostics.
    int scheduledUploads() const { return m_scheduled; }

private:
    QCoro::Task<> runScheduled(std::chrono::milliseconds delay, std::stop_token replaced, std::stop_token gone);
    QCoro::Task<> pollForever();

    LinkStore& m_store;
    WindowsKeyStore& m_keys;
    Keychain& m_keychain;
    SettingsStore& m_defaults;
    WindowsRelay& m_relay;
    WindowsInbox& m_inbox;
    Clock& m_clock;
    int m_scheduled = 0;
    bool m_started = false;
    // The link owns its tasks: going, it stops them, which wakes their sleeps at once so they end
    // and free their frames; a task that was in a request checks it once the request is over.
    TaskScope m_tasks;
    // Stopped when a newer schedule replaces the pending upload.
    TaskScope m_pendingUpload;
};
