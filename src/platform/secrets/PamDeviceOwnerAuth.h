#pragma once

#include "platform/secrets/DeviceOwnerAuth.h"
#include "platform/secrets/PasswordPrompt.h"

#include <QByteArray>

// Checks the owner's login password with PAM (service "qltpass", /etc/pam.d/qltpass; without that
// file PAM uses its "other" service). The password comes from a PasswordPrompt on the main thread;
// PAM runs on a worker thread, since its modules block and may delay a wrong answer on purpose.
// Up to three passwords are tried per evaluation, then the result is failure.
class PamDeviceOwnerAuth final : public DeviceOwnerAuth
{
public:
    static constexpr const char* kService = "qltpass";
    static constexpr int kMaxAttempts = 3;

    // `user` defaults to the account this process runs as.
    explicit PamDeviceOwnerAuth(
        PasswordPrompt& prompt, QString user = {}, QString service = QString::fromLatin1(kService));

    static QString currentUser();

    bool canEvaluate() const override;
    QCoro::Task<Result> evaluate(QString reason) override;

    // One blocking PAM authentication of `user` with `password`, followed by PAM's account check
    // (an expired or locked account does not pass); callable from any thread. PAM's own questions
    // other than the one password prompt are refused, and an empty password never passes. The
    // buffer is wiped before returning. `configFolder` replaces /etc/pam.d, for tests.
    static bool check(
        const QString& service, const QString& user, QByteArray& password, const QString& configFolder = {});

private:
    PasswordPrompt& m_prompt;
    QString m_user;
    QString m_service;
};
