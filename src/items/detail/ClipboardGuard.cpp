/*
 * Puts a text on the clipboard and starts a wait that clears it if it is still there. Each copy
 * has its own wait and reads the delay anew; zero or less means no clearing.
 */
#include "items/detail/ClipboardGuard.h"

#include "platform/Clock.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"

#include <chrono>

ClipboardGuard::ClipboardGuard(Pasteboard& pasteboard, const SettingsStore& sharedDefaults, Clock& clock)
    : m_pasteboard(pasteboard)
    , m_settings(sharedDefaults)
    , m_clock(clock)
{ }

void ClipboardGuard::copyToClipboard(const QString& text)
{
    const qint64 seconds = m_settings.intValue(SharedDefaults::Keys::clipboardSeconds);
    m_pasteboard.setSecretText(text);
    // Read after the write, so it identifies this text: if a later copy changes the count, this
    // wait ends without clearing.
    const qint64 count = m_pasteboard.changeCount();
    if (seconds <= 0) {
        return;
    }
    m_clears.start(
        [&clock = m_clock, seconds](
            std::stop_token stop) { return clock.sleepUnlessStopped(std::chrono::seconds(seconds), std::move(stop)); },
        [this, count](bool) {
            // Any later write, ours or another program's, raised the count: that text is not ours to clear.
            if (m_pasteboard.changeCount() == count && m_pasteboard.ownsContents()) {
                m_pasteboard.clearContents();
            }
        });
}
