#include "support/SteppedClock.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <algorithm>

SteppedClock::SteppedClock(Date start)
    : m_start(start)
{ }

QCoro::Task<> SteppedClock::sleep(std::chrono::milliseconds duration)
{
    const qint64 end = m_elapsed + duration.count();
    ++m_sleeping;
    while (m_elapsed < end) {
        co_await qCoro(this, &SteppedClock::moved);
    }
    --m_sleeping;
}

void SteppedClock::advance(std::chrono::milliseconds duration)
{
    // In steps of 10 ms, so sleeps that end at different moments resume in their order.
    const qint64 target = m_elapsed + duration.count();
    while (m_elapsed < target) {
        if (m_sleeping == 0) {
            m_elapsed = target; // nobody waits: no need to walk
            break;
        }
        m_elapsed = std::min(target, m_elapsed + 10);
        emit moved();
        // Sleeps resume through queued calls: let them run before time moves on.
        QCoreApplication::sendPostedEvents();
    }
}
