#pragma once

#include "platform/QltError.h"

#include <QString>

// Why the request harness could not run a request to its end. The outcome of a request that ran
// (completed or cancelled) is never one of these.
enum class AutofillHarnessError
{
    unknownArgument,
    unreadableRequest,
    requestTooLarge,
    unknownEntryPoint,
    badField,
    badScript,
    impossibleStep,
    unfinished,
    noWindow,
};

QString userMessage(AutofillHarnessError error);

class AutofillHarnessException : public QltError
{
public:
    // `detail` (a field name, a script step) follows the message.
    explicit AutofillHarnessException(AutofillHarnessError error, const QString& detail = {});
    AutofillHarnessError error() const { return m_error; }

private:
    AutofillHarnessError m_error;
};
