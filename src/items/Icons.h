#pragma once

#include <QIcon>
#include <QString>

// The application's symbols by their own names ("key", "lock", "checkmark" ...), drawn from the
// desktop's free icon theme (Adwaita by default); a symbol without an entry is an empty icon.
namespace Icons {

// The theme icon name that stands for the symbol; empty when there is none.
QString themeName(const QString& symbol);
QIcon symbol(const QString& symbol);
// Uses Adwaita when the desktop names no icon theme (as under a bare X server).
void useFallbackTheme();

} // namespace Icons
