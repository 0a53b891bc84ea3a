/*
 * Builds the whole window in its constructor; afterwards the methods only hand out what the labels
 * and the field hold. The buttons end the dialog through QDialog's accept and reject, so a caller
 * learns the outcome from the dialog's result and must keep the object alive to read the password.
 */
#include "hostlaunch/PasswordDialog.h"

#include "items/look/SystemColor.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordDialog::PasswordDialog(const QString& reason, const QString& user, int failedAttempts, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("QLT Pass"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setMinimumWidth(360);

    m_reason = new QLabel(reason, this);
    m_reason->setWordWrap(true);
    auto* account = new QLabel(QStringLiteral("%1 계정의 로그인 비밀번호를 입력해 주세요.").arg(user), this);
    account->setWordWrap(true);
    m_warning = new QLabel(this);
    m_warning->setStyleSheet(QStringLiteral("color: %1;").arg(SystemColor::css(SystemColor::warningText())));
    // The count only switches the warning on: 0 leaves the label empty and hidden, while 1 and 5
    // show the same text. On a first try warningText() therefore returns an empty string.
    if (failedAttempts > 0) {
        m_warning->setText(QStringLiteral("비밀번호가 맞지 않아요. 다시 입력해 주세요."));
    }
    m_warning->setVisible(failedAttempts > 0);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("비밀번호"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("확인"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("취소"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_reason);
    layout->addWidget(account);
    layout->addWidget(m_warning);
    layout->addWidget(m_password);
    layout->addWidget(buttons);
    m_password->setFocus();
}

QString PasswordDialog::password() const
{
    return m_password->text();
}

QString PasswordDialog::reasonText() const
{
    return m_reason->text();
}

QString PasswordDialog::warningText() const
{
    return m_warning->text();
}
