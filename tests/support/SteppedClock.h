#pragma once

#ifndef Q_MOC_RUN
#include "platform/Clock.h"
#endif

#include <QObject>
#include <chrono>

// A clock in virtual time whose sleeps wait until the test moves time past their end, so a test
// can act while a timer is still running ("copy, someone else copies, then the clear is due").
class SteppedClock final : public QObject, public Clock
{
    Q_OBJECT

public:
    explicit SteppedClock(Date start = Date::fromUnix(1'800'000'000.0));

    Date now() const override { return m_start.addingSeconds(double(m_elapsed) / 1000.0); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

    // Moves time on and resumes every sleep that has ended by then, in the order they end.
    void advance(std::chrono::milliseconds duration);
    void advanceSeconds(double seconds) { advance(std::chrono::milliseconds(qint64(seconds * 1000.0))); }
    int sleeping() const { return m_sleeping; }

signals:
    void moved();

private:
    Date m_start;
    qint64 m_elapsed = 0; // milliseconds, so that many small steps add up exactly
    int m_sleeping = 0;
};
