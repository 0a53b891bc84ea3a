/*
 * Opens the dialog without blocking and suspends the coroutine until it finishes, then turns the
 * result into a password or nullopt.
 */
#include "hostlaunch/PasswordDialogPrompt.h"

#include "hostlaunch/PasswordDialog.h"

#include <QCoroSignal>
#include <memory>

QCoro::Task<std::optional<QString>> PasswordDialogPrompt::askPassword(QString reason, QString user, int failedAttempts)
{
    auto dialog = std::make_unique<PasswordDialog>(reason, user, failedAttempts);
    // The password is read after the window has closed, so closing must not delete the dialog; the
    // unique_ptr does that.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    auto closed = qCoro(dialog.get(), &QDialog::finished);
    const int result = co_await closed;
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return dialog->password();
}
