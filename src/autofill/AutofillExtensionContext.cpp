/*
 * Keeps a request's first answer and stores it before signalling, so listeners already find it
 * ended.
 */
#include "autofill/AutofillExtensionContext.h"

AutofillExtensionContext::AutofillExtensionContext(QObject* parent)
    : QObject(parent)
{ }

void AutofillExtensionContext::complete(const AutofillOutcome& outcome)
{
    if (m_outcome) {
        ++m_ignored;
        return;
    }
    m_outcome = outcome;
    emit requestEnded();
}
