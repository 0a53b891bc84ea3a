/*
 * Drives the password window through PasswordDialogPrompt and also builds the window directly to
 * read its texts. QCoro::waitFor blocks until the prompt is answered, so each round first queues
 * an action with whenOpen. That action runs from the event loop, finds the visible window and ends
 * it with a button or by closing it.
 */
#include "hostlaunch/PasswordDialogPrompt.h"

#include "hostlaunch/PasswordDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kReason = QStringLiteral("브라우저에서 비밀번호 채우기");

// Runs `act` on the password window once it is open.
void whenOpen(const std::function<void(PasswordDialog&)>& act)
{
    // A zero timer fires only when an event loop runs, here the one inside QCoro::waitFor, so
    // whenOpen has to be called before askPassword.
    QTimer::singleShot(0, [act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<PasswordDialog*>(widget); dialog && dialog->isVisible()) {
                act(*dialog);
                return;
            }
        }
        ADD_FAILURE() << "no password window open";
    });
}

void press(PasswordDialog& dialog, QDialogButtonBox::StandardButton which)
{
    dialog.findChild<QDialogButtonBox*>()->button(which)->click();
}

TEST(PasswordDialogPrompt, OkGivesTheTypedPasswordAndCancelNothing)
{
    PasswordDialogPrompt prompt;
    whenOpen([](PasswordDialog& dialog) {
        EXPECT_EQ(dialog.reasonText(), kReason);
        EXPECT_TRUE(dialog.warningText().isEmpty());
        EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
        dialog.passwordField()->setText(QStringLiteral("비밀 pw"));
        press(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(QCoro::waitFor(prompt.askPassword(kReason, QStringLiteral("ann"), 0)), QStringLiteral("비밀 pw"));

    whenOpen([](PasswordDialog& dialog) {
        // Text is typed before Cancel so that the result proves the input is dropped: nullopt, not
        // "typed" and not an empty string.
        dialog.passwordField()->setText(QStringLiteral("typed"));
        press(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(QCoro::waitFor(prompt.askPassword(kReason, QStringLiteral("ann"), 0)), std::nullopt);

    whenOpen([](PasswordDialog& dialog) { dialog.close(); });
    EXPECT_EQ(QCoro::waitFor(prompt.askPassword(kReason, QStringLiteral("ann"), 0)), std::nullopt);
}

TEST(PasswordDialogPrompt, SaysWhenTheLastPasswordWasWrong)
{
    // The third argument decides the warning: 2 shows it here, while the 0 passed in the test
    // above leaves it empty.
    const PasswordDialog dialog(kReason, QStringLiteral("ann"), 2);
    EXPECT_EQ(dialog.warningText(), QStringLiteral("비밀번호가 맞지 않아요. 다시 입력해 주세요."));
    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    QStringList texts;
    for (const QPushButton* button : buttons) {
        texts << button->text();
    }
    // Sorted so that the check does not depend on the order in which the buttons were created.
    texts.sort();
    EXPECT_EQ(texts, (QStringList {QStringLiteral("취소"), QStringLiteral("확인")}));
}

} // namespace
