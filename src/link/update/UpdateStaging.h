#pragma once

#include "link/update/BundleInfo.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <stop_token>

// A downloaded update made ready while the application still runs and can say what is wrong with
// it: unpacked into a hidden folder beside the running bundle (its own file system, so the swap is
// one rename) and checked there against the key and the running build.
namespace UpdateStaging {

// Bounds of the archive, checked on its listing before anything is unpacked.
inline constexpr qint64 kMaxEntries = 100'000;
inline constexpr qint64 kMaxUnpackedBytes = qint64(4) << 30;
// No file written while unpacking may pass this (RLIMIT_FSIZE of unzip), whatever the archive claims.
inline constexpr qint64 kMaxFileBytes = qint64(1) << 30;
// The most each run of unzip may take.
inline constexpr std::chrono::seconds kToolTimeout {600};

struct Staged
{
    QString folder; // "<parent>/.<bundle folder name>.update-XXXXXX"
    QString bundle; // the new bundle inside it
    BundleInfo info;
};

// The hidden folders of updates beside `bundle` begin with this.
QString folderPrefix(const QString& bundle);
// Removes such folders left by an update that was cut off, when nothing changed in them for
// `quiet`: a folder an install script still works on (an application started meanwhile) stays.
void removeLeftovers(const QString& bundle, std::chrono::seconds quiet = std::chrono::minutes(10));

// The one "*.app" folder at the top of an archive listing (`unzip -Z1`) that holds every entry.
// Throws UpdateBundleException: unsafeEntry for an absolute name, a "." or ".." part, an empty part
// or a backslash; notABundle when the entries do not all lie in one such folder.
QString topFolder(const QStringList& names);

// Unpacks `zipPath` beside `bundle` and checks it. Throws UpdateBundleException, having removed
// what it unpacked, unless the new bundle is whole, signed by `publicKey` and of a build greater
// than `runningBuild`. A stop request ends it (UpdateBundleError::stopped).
QCoro::Task<Staged> stage(
    QString zipPath, QString bundle, QByteArray publicKey, qint64 runningBuild, std::stop_token stop);

} // namespace UpdateStaging
