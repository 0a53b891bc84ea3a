/*
 * Puts a secret on the pasteboard and starts one detached coroutine per copy to take it off later.
 * copyToClipboard hands clearLater the change count its own write left, and after the wait the two
 * are compared, so an earlier copy's wait leaves a later copy alone. The destructor ends the waits
 * through the stop token.
 */
#include "items/ClipboardGuard.h"

#include "platform/Clock.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsStore.h"
#include "shared/SharedDefaults.h"

#include <QCoro/QCoroTask>
#include <chrono>

namespace {

QCoro::Task<> clearLater(Clock& clock, Pasteboard& pasteboard, std::weak_ptr<int> alive, qint64 seconds,
    qint64 expectedCount, std::stop_token gone)
{
    auto wait = clock.sleepUnlessStopped(std::chrono::seconds(seconds), gone);
    if (!co_await wait) {
        co_return;
    }
    const auto pending = alive.lock();
    if (!pending) {
        co_return;
    }
    --*pending;
    // Any later write, ours or another program's, raised the count: that text is not ours to clear.
    if (pasteboard.changeCount() == expectedCount && pasteboard.ownsContents()) {
        pasteboard.clearContents();
    }
}

} // namespace

ClipboardGuard::ClipboardGuard(Pasteboard& pasteboard, const SettingsStore& sharedDefaults, Clock& clock)
    : m_pasteboard(pasteboard)
    , m_settings(sharedDefaults)
    , m_clock(clock)
    , m_pending(std::make_shared<int>(0))
{ }

ClipboardGuard::~ClipboardGuard()
{
    m_stop.request_stop();
}

void ClipboardGuard::copyToClipboard(const QString& text)
{
    const qint64 seconds = m_settings.intValue(SharedDefaults::Keys::clipboardSeconds);
    m_pasteboard.setSecretText(text);
    // Read after the write so that it includes that write; a count taken before would not match
    // later and the text would stay.
    const qint64 count = m_pasteboard.changeCount();
    if (seconds <= 0) {
        return;
    }
    ++*m_pending;
    [[maybe_unused]] auto task = clearLater(m_clock, m_pasteboard, m_pending, seconds, count, m_stop.get_token());
}
