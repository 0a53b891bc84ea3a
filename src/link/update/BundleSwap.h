#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Puts a new bundle in the place of the old one by renames alone, so that the bundle path holds a
// whole bundle, the old or the new, at every moment.
namespace BundleSwap {

// The exchange of two names in one step: 0, or the errno of the failure.
using Exchange = std::function<int(const QByteArray& first, const QByteArray& second)>;
// renameat2(first, second, RENAME_EXCHANGE).
int renameExchange(const QByteArray& first, const QByteArray& second);

// Exchanges `newBundle` and `bundle` (both on one file system): afterwards `bundle` is the new
// bundle and `newBundle` the old. Where the file system cannot exchange names (EINVAL, ENOSYS), the
// old bundle is renamed to "<newBundle>.previous" and the new one to `bundle`: between those two
// renames the path is empty, and a failure of the second renames the old one back. Nothing when it
// is done; else why not.
std::optional<QString> swap(const QString& newBundle, const QString& bundle, const Exchange& exchange = renameExchange);

} // namespace BundleSwap

// `<program> --swap-update NEW BUNDLE`: how the install script exchanges the checked new bundle with
// the installed one once the application has quit. Exit status 0 when swapped, 1 (the reason on
// standard error) when not.
namespace SwapUpdateCommand {

inline constexpr char kArgument[] = "--swap-update";

bool isRequested(const QStringList& arguments);
int run(const QStringList& arguments);

} // namespace SwapUpdateCommand
