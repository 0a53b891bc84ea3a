/*
 * Holds the label of the last copy for a short while and runs the owner's callback on each change,
 * so that the owner can redraw from copied() and text().
 */
#include "items/detail/CopyToast.h"

#include "platform/Clock.h"

#include <chrono>

CopyToast::CopyToast(Clock& clock, std::function<void()> changed)
    : m_clock(clock)
    , m_changed(std::move(changed))
{ }

void CopyToast::show(const QString& label)
{
    setCopied(label);
    // The wait captures the clock alone; the toast is touched when it ends.
    m_waits.start(
        [&clock = m_clock](std::stop_token stop) {
            return clock.sleepUnlessStopped(std::chrono::milliseconds(kShownMilliseconds), std::move(stop));
        },
        [this](bool) { setCopied(std::nullopt); });
}

QString CopyToast::text() const
{
    return m_copied ? *m_copied + QStringLiteral(" 복사됨") : QString();
}

void CopyToast::setCopied(std::optional<QString> copied)
{
    m_copied = std::move(copied);
    // An empty std::function would throw when called.
    if (m_changed) {
        m_changed();
    }
}
