#pragma once

#include <QByteArray>
#include <QString>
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

// Writes `data` into a new file of mode 0600 with a unique name in `folder`, flushed to disk.
// Returns its path, or nothing on any failure (no file is left behind then).
std::optional<QString> writeTemporary(const QString& folder, const QByteArray& data);

// Replaces `path` as a whole (temporary file + rename), so a reader sees the old or the new
// content and never a part. The file gets mode 0600.
bool writeAtomically(const QString& path, const QByteArray& data);

// Flushes a folder's entries (a rename or link in it) to disk; failures are ignored.
void syncFolder(const QString& folder);

} // namespace PrivateFiles
