#pragma once

#include <QObject>
#include <functional>

// Runs a recomputation once per turn of the event loop, however many store signals asked for it.
class CoalescedRefresh : public QObject
{
    Q_OBJECT

public:
    explicit CoalescedRefresh(std::function<void()> refresh, QObject* parent = nullptr);

    // Asks for one run at the next turn of the event loop.
    void request();
    // Runs now when a run is pending (tests, and views that must be current before they paint).
    void flush();
    bool pending() const { return m_pending; }

private:
    std::function<void()> m_refresh;
    bool m_pending = false;
};
