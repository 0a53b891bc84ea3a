/*
 * Folds many requests into one queued run by means of a single flag.
 */
#include "browse/CoalescedRefresh.h"

#include <QMetaObject>

CoalescedRefresh::CoalescedRefresh(std::function<void()> refresh, QObject* parent)
    : QObject(parent)
    , m_refresh(std::move(refresh))
{ }

void CoalescedRefresh::request()
{
    if (m_pending) {
        return;
    }
    m_pending = true;
    QMetaObject::invokeMethod(this, &CoalescedRefresh::flush, Qt::QueuedConnection);
}

void CoalescedRefresh::flush()
{
    if (!m_pending) {
        // After a direct flush() the queued call still arrives and finds nothing to do.
        return;
    }
    // Cleared first, so a request made during the refresh queues another run.
    m_pending = false;
    m_refresh();
}
