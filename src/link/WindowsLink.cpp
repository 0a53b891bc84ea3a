/*
 * Decides when snapshots go up and the inbox is read, and leaves the work itself to the relay and
 * the inbox. Item changes, launch and a new password all end in scheduleWindowsUpload, which keeps
 * a single pending task; pollForever runs beside it on its own timer. The tasks hold stop tokens
 * as local copies and look at them after a wait before they touch members again.
 */
#include "link/WindowsLink.h"

#include "link/ConnectionCode.h"
#include "link/LinkStore.h"
#include "link/WindowsInbox.h"
#include "link/WindowsKeyStore.h"
#include "link/WindowsRelay.h"
#include "platform/Clock.h"
#include "platform/files/SettingsStore.h"
#include "platform/secrets/Keychain.h"

#include <cmath>

WindowsLink::WindowsLink(LinkStore& store, WindowsKeyStore& keys, Keychain& keychain, SettingsStore& defaults,
    WindowsRelay& relay, WindowsInbox& inbox, Clock& clock)
    : m_store(store)
    , m_keys(keys)
    , m_keychain(keychain)
    , m_defaults(defaults)
    , m_relay(relay)
    , m_inbox(inbox)
    , m_clock(clock)
{ }

WindowsLink::~WindowsLink() = default;

void WindowsLink::startWindowsLink()
{
    if (m_started) {
        return;
    }
    m_started = true;
    // The store calls this for later assignments only, never on subscription.
    m_store.onItemsChanged([this, stop = m_tasks.token()] {
        if (!stop.stop_requested()) {
            scheduleWindowsUpload(changeDelay);
        }
    });
    m_tasks.start(pollForever());
    scheduleWindowsUpload(launchDelay);
}

void WindowsLink::scheduleWindowsUpload(double seconds)
{
    if (!m_keys.windowsKeys() || m_keys.connectionCode().isEmpty()) {
        return;
    }
    ++m_scheduled;
    // A newer schedule ends the pending one: only the last of a burst uploads.
    m_pendingUpload.stop();
    // Negative delays count as zero, and the rest is rounded to whole milliseconds: 0.5 becomes
    // 500 ms.
    const auto delay = std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000.0));
    m_pendingUpload.start(runScheduled(delay, m_pendingUpload.token(), m_tasks.token()));
}

// Being replaced ends the task during its sleep. Once the upload has begun, a newer schedule no
// longer keeps the poll from following; just the end of the link does.
QCoro::Task<> WindowsLink::runScheduled(std::chrono::milliseconds delay, std::stop_token replaced, std::stop_token gone)
{
    auto sleeping = m_clock.sleepUnlessStopped(delay, replaced);
    if (!co_await sleeping) {
        co_return;
    }
    auto uploading = m_relay.uploadSnapshot();
    co_await uploading;
    if (gone.stop_requested()) {
        co_return;
    }
    auto polling = m_inbox.pollInbox();
    co_await polling;
}

QCoro::Task<> WindowsLink::pollForever()
{
    const std::stop_token gone = m_tasks.token();
    for (;;) {
        auto sleeping = m_clock.sleepUnlessStopped(pollInterval, gone);
        if (!co_await sleeping) {
            co_return;
        }
        auto polling = m_inbox.pollInbox();
        co_await polling;
        if (gone.stop_requested()) {
            co_return;
        }
    }
}

QCoro::Task<bool> WindowsLink::setWindowsPassword(QString password, QString code)
{
    const std::stop_token gone = m_tasks.token();
    try {
        auto storing = m_keys.storeNewKeys(password);
        co_await storing;
    } catch (const WindowsLinkException&) {
        co_return false;
    }
    // The keys are already stored here, so the answer is true although the link is going; the
    // members below must not be used any more.
    if (gone.stop_requested()) {
        co_return true;
    }
    // The ids listed there belong to files sealed with the earlier keys; left in place, they would
    // make uploadFiles skip those files.
    m_defaults.remove(WindowsRelay::doneFilesKey);
    // An empty field keeps the stored code; blanks alone store an empty one, which reads as none
    // (the update code then stands in), so blanks are how a code is cleared.
    if (!code.isEmpty()) {
        m_keys.writeWindowsKeychain(WindowsKeyStore::codeAccount, normalizedConnectionCode(code).toUtf8());
    }
    m_defaults.remove(WindowsRelay::lastSentKey);
    scheduleWindowsUpload(passwordDelay);
    co_return true;
}

void WindowsLink::unlinkWindows()
{
    m_keychain.remove(WindowsKeyStore::keyAccount);
    m_defaults.remove(WindowsRelay::lastSentKey);
}

QString WindowsLink::normalizedConnectionCode(const QString& typed)
{
    return trimmedConnectionCode(typed).toUpper();
}
