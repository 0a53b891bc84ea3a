#pragma once

#include <QString>

// The XDG base folders, read from the environment at every call so that tests can point them at
// a temporary folder. A value that is unset, empty or relative is ignored, as the XDG rules ask.
namespace XdgFolders {

QString dataHome(); // $XDG_DATA_HOME, else ~/.local/share
QString configHome(); // $XDG_CONFIG_HOME, else ~/.config

} // namespace XdgFolders
