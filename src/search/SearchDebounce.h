#pragma once

#include <QObject>
#include <QString>
#include <chrono>

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"
#endif

class Clock;

// Turns the search field's text as typed into the query the list filters by: 150 ms after the last
// keystroke, or at once when the field is emptied.
class SearchDebounce final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDelay {150};

    explicit SearchDebounce(Clock& clock, QObject* parent = nullptr);

    const QString& typed() const { return m_typed; }
    const QString& search() const { return m_search; }

    // A new text cancels the wait for the previous one.
    void setTyped(const QString& typed);

signals:
    void searchChanged(const QString& search);

private:
    void setSearch(const QString& search);

    Clock& m_clock;
    QString m_typed;
    QString m_search;
    // The wait for the last text; a new text, or the debounce going, ends it at once.
    TaskScope m_wait;
};
