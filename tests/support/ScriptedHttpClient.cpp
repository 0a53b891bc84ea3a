/*
 * Serves canned responses by fully encoded URL, noting each request before it waits, so a test can
 * see a held one; a URL without an answer throws a transport error.
 */
#include "support/ScriptedHttpClient.h"

#include <QCoro/QCoroSignal>

QCoro::Task<HttpResponse> ScriptedHttpClient::get(QUrl url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    m_requested.append(text);
    // Checked again after each wake, so a request stays waiting if the client is held anew before
    // it resumes.
    while (m_held) {
        auto release = qCoro(this, &ScriptedHttpClient::released);
        co_await release;
    }
    const auto found = m_answers.constFind(text);
    if (found == m_answers.constEnd()) {
        throw HttpException(HttpError::transport);
    }
    co_return *found;
}

void ScriptedHttpClient::release()
{
    m_held = false;
    emit released();
}
