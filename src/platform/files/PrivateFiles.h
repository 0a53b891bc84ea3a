#pragma once

#include "host/common/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Folders and files that only their owner may read: folders of mode 0700, files of mode 0600.
namespace PrivateFiles {

// Makes `path` and any missing parents with mode 0700 and sets the folder itself to 0700. True
// when it is a folder afterwards.
bool makeFolder(const QString& path);

// This user's folder for files that live only while a program runs: $XDG_RUNTIME_DIR/qltpass when
// the runtime folder is this user's alone, else $XDG_DATA_HOME/qltpass/run. Never in a folder that
// other users share. Not made here (makeFolder does). Throws FolderException without a home folder.
QString runtimeFolder();

// The start of the name of a temporary file or folder this process makes: "<tag>-<pid>-", so that
// what a killed process left is known by its writer (see removeLeftovers).
QString temporaryPrefix(const QString& tag);

// Removes what killed writers left in `folder`: files and folders named by temporaryPrefix with one
// of `tags` whose process no longer runs. A live process's entry is never touched, this process's
// included. `withoutPid`: also "<tag>-..." names without a pid (made before names carried one), for
// a folder that only one process writes into.
void removeLeftovers(const QString& folder, const QStringList& tags, bool withoutPid);

// Writes `data` into a new file of mode 0600 with a unique name in `folder` (temporaryPrefix of
// ".tmp"), flushed to disk. Returns its path, or nothing on any failure (no file is left behind then).
std::optional<QString> writeTemporary(const QString& folder, const QByteArray& data);

// Replaces `path` as a whole (temporary file + rename), so a reader sees the old or the new
// content and never a part. The file gets mode 0600.
bool writeAtomically(const QString& path, const QByteArray& data);

// writeAtomically of bytes made while they are written: `make(write)` hands consecutive parts to
// `write` (false once writing failed); each part goes to the file at once and the disk starts
// writing it back, so the disk works while the rest is made. The file is flushed, renamed over
// `path` and the folder flushed as by writeAtomically, and only when `make` answered true.
// With `replaced`, the file the new one took the place of is handed back still held: the system
// frees its pages and blocks when that closes, not inside the rename, which for a file of
// megabytes takes milliseconds before the write is done.
using PartWriter = std::function<bool(QByteArrayView part)>;
bool writeAtomicallyWhileMade(
    const QString& path, const std::function<bool(const PartWriter& write)>& make, UniqueFd* replaced = nullptr);

// Flushes a folder's entries (a rename or link in it) to disk; failures are ignored.
void syncFolder(const QString& folder);

} // namespace PrivateFiles
