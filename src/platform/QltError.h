#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one error type of the code base: a domain (the error enum's name), a code within it and the
// Korean text the user sees. `what()` is always that text in UTF-8, so whatever shows an error
// shows the user's message. Each error enum has its exception type derived from this one.
class QltError : public std::exception
{
public:
    QltError(const char* domain, int code, const QString& message);

    const char* errorDomain() const { return m_domain; }
    int errorCode() const { return m_code; }
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    const char* m_domain;
    int m_code;
    QString m_message;
    QByteArray m_what;
};
