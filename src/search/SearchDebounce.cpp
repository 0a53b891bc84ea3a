#include "search/SearchDebounce.h"

#include "platform/Clock.h"

SearchDebounce::SearchDebounce(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{ }

SearchDebounce::~SearchDebounce()
{
    m_stop.request_stop();
}

void SearchDebounce::setTyped(const QString& typed)
{
    if (typed == m_typed) {
        return;
    }
    m_typed = typed;
    const quint64 run = ++m_run;
    if (typed.isEmpty()) {
        setSearch(typed);
        return;
    }
    [[maybe_unused]] auto settling = settle(QPointer(this), m_clock, run, m_stop.get_token());
}

QCoro::Task<> SearchDebounce::settle(QPointer<SearchDebounce> self, Clock& clock, quint64 run, std::stop_token gone)
{
    auto sleeping = clock.sleepUnlessStopped(kDelay, gone);
    if (!co_await sleeping) {
        co_return;
    }
    // Typing on, or the window going away, ends this wait without a trace.
    if (!self || self->m_run != run) {
        co_return;
    }
    self->setSearch(self->m_typed);
}

void SearchDebounce::setSearch(const QString& search)
{
    if (search != m_search) {
        m_search = search;
        emit searchChanged(m_search);
    }
}
