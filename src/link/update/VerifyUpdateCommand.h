#pragma once

#include <QStringList>

// `<program> --verify-update <public key> <bundle>`: how the install script asks the running
// application whether a downloaded bundle is what the maker signed. Exit status 0 when it is,
// 1 (with the reason on standard error) when not.
namespace VerifyUpdateCommand {

inline constexpr char kArgument[] = "--verify-update";

// Whether `arguments` (program name first) ask for it.
bool isRequested(const QStringList& arguments);
int run(const QStringList& arguments);

} // namespace VerifyUpdateCommand
