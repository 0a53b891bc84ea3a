#pragma once

#ifndef Q_MOC_RUN
#include "platform/HttpClient.h"
#endif

#include <QHash>
#include <QObject>
#include <QStringList>
#include <optional>

// Answers GET requests from a table of addresses; an address not in the table fails as a lost
// connection. While held, every request waits until release().
class ScriptedHttpClient final : public QObject, public HttpClient
{
    Q_OBJECT

public:
    QCoro::Task<HttpResponse> get(QUrl url) override;
    // Held requests end at once as cancelled.
    void cancelAll() override;

    void answer(const QString& url, const HttpResponse& response) { m_answers.insert(url, response); }
    void hold() { m_held = true; }
    void release();
    // Every address asked for, in order.
    const QStringList& requested() const { return m_requested; }

signals:
    void released();

private:
    QHash<QString, HttpResponse> m_answers;
    QStringList m_requested;
    bool m_held = false;
    quint64 m_cancels = 0;
};
