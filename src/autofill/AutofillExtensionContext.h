#pragma once

#include "autofill/AutofillOutcome.h"

#include <QObject>
#include <optional>

// Where a request ends: the first completion or cancellation is the request's answer; every later
// one is ignored and counted, so two paths that both try to answer cannot answer twice.
class AutofillExtensionContext : public QObject
{
    Q_OBJECT

public:
    explicit AutofillExtensionContext(QObject* parent = nullptr);

    // Ends the request with `outcome` unless it has ended already.
    void complete(const AutofillOutcome& outcome);
    void cancelRequest(int code) { complete(AutofillOutcome::cancellation(code)); }

    bool ended() const { return m_outcome.has_value(); }
    const std::optional<AutofillOutcome>& outcome() const { return m_outcome; }
    // Answers that came after the first and were dropped; always 0 in a sound request.
    int ignoredAnswers() const { return m_ignored; }

signals:
    void requestEnded();

private:
    std::optional<AutofillOutcome> m_outcome;
    int m_ignored = 0;
};
