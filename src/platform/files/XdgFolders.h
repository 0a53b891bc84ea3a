#pragma once

#include <QString>
#include <optional>

// The XDG base folders, read from the environment at every call so that tests can point them at
// a temporary folder. A value that is unset, empty or relative is ignored, as the XDG rules ask.
// A folder that falls back to the home folder throws FolderException (noHome) when HOME is unset,
// empty or relative: data put under "/" or the working folder would be lost or shared.
namespace XdgFolders {

QString home(); // $HOME
QString dataHome(); // $XDG_DATA_HOME, else ~/.local/share
QString configHome(); // $XDG_CONFIG_HOME, else ~/.config
QString cacheHome(); // $XDG_CACHE_HOME, else ~/.cache
// $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may enter (mode 0700, as the
// XDG rules ask); nothing otherwise. Never falls back to the home folder.
std::optional<QString> runtimeDir();

} // namespace XdgFolders
