/*
 * Holds typed text back until typing pauses, then publishes it as the search; each change replaces
 * the pending wait, and emptying the field skips it.
 */
#include "search/SearchDebounce.h"

#include "platform/Clock.h"

SearchDebounce::SearchDebounce(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{ }

void SearchDebounce::setTyped(const QString& typed)
{
    if (typed == m_typed) {
        return;
    }
    m_typed = typed;
    m_wait.stop();
    if (typed.isEmpty()) {
        setSearch(typed);
        return;
    }
    m_wait.start([&clock = m_clock](std::stop_token stop) { return clock.sleepUnlessStopped(kDelay, std::move(stop)); },
        [this](bool waited) {
            if (waited) {
                setSearch(m_typed);
            }
        });
}

void SearchDebounce::setSearch(const QString& search)
{
    // Going from "a" to "ab" and back within the delay emits nothing.
    if (search != m_search) {
        m_search = search;
        emit searchChanged(m_search);
    }
}
