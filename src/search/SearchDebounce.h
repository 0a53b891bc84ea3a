#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#include <stop_token>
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
    ~SearchDebounce() override;

    const QString& typed() const { return m_typed; }
    const QString& search() const { return m_search; }

    // A new text cancels the wait for the previous one.
    void setTyped(const QString& typed);

signals:
    void searchChanged(const QString& search);

private:
#ifndef Q_MOC_RUN
    static QCoro::Task<> settle(QPointer<SearchDebounce> self, Clock& clock, quint64 run, std::stop_token gone);
#endif
    void setSearch(const QString& search);

    Clock& m_clock;
    QString m_typed;
    QString m_search;
    quint64 m_run = 0;
    // Requested when the debounce goes: the wait ends at once.
    std::stop_source m_stop;
};
