#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// The window in which the device owner types their login password: it says why the password is
// asked, and that the last one was wrong when it was.
class PasswordDialog final : public QDialog
{
    Q_OBJECT

public:
    PasswordDialog(const QString& reason, const QString& user, int failedAttempts, QWidget* parent = nullptr);

    QString password() const;
    QString reasonText() const;
    QString warningText() const;
    QLineEdit* passwordField() const { return m_password; }

private:
    QLabel* m_reason = nullptr;
    QLabel* m_warning = nullptr;
    QLineEdit* m_password = nullptr;
};
