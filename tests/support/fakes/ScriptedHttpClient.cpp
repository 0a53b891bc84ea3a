/*
 * Logs each address, waits while held, then ends as cancelled or looks up the answer, so answers
 * added during the wait count.
 */
#include "support/fakes/ScriptedHttpClient.h"

#include <QCoro/QCoroSignal>

QCoro::Task<HttpResponse> ScriptedHttpClient::get(QUrl url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    m_requested.append(text);
    // A request is cancelled if the count moved since it began. One started after cancelAll()
    // holds the new count, so the late wake-up only sends it round the loop again.
    const quint64 cancels = m_cancels;
    while (m_held && m_cancels == cancels) {
        auto release = qCoro(this, &ScriptedHttpClient::released);
        co_await release;
    }
    if (m_cancels != cancels) {
        throw HttpException(HttpError::cancelled);
    }
    const auto found = m_answers.constFind(text);
    if (found == m_answers.constEnd()) {
        throw HttpException(HttpError::transport);
    }
    co_return *found;
}

void ScriptedHttpClient::cancelAll()
{
    ++m_cancels;
    // Queued, so waiting requests resume from the event loop and not inside cancelAll(). The hold
    // itself stays on.
    QMetaObject::invokeMethod(this, &ScriptedHttpClient::released, Qt::QueuedConnection);
}

void ScriptedHttpClient::release()
{
    m_held = false;
    emit released();
}
