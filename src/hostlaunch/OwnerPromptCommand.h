#pragma once

#include <QString>

class DeviceOwnerAuth;

// `qltpass --owner-prompt <reason>`: the password window that the browser host starts when a request
// needs the device owner. Shows the reason in a PasswordDialog, checks the answer with PAM and returns
// the exit status OwnerPromptProcess reads: 0 allowed, 1 refused, 2 cancelled or no display.
namespace OwnerPromptCommand {

int run(int& argc, char** argv, const QString& reason);
// The exit status for `auth`'s answer; an error while asking is a refusal.
int answer(DeviceOwnerAuth& auth, const QString& reason);

} // namespace OwnerPromptCommand
