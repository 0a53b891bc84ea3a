/*
 * Translates the application's symbol names into icon theme names through a fixed table and loads
 * the icons from the current theme.
 */
#include "items/Icons.h"

#include <QHash>

namespace Icons {

QString themeName(const QString& symbol)
{
    static const QHash<QString, QString> table {
        {QStringLiteral("key"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("key.fill"), QStringLiteral("changes-allow-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("lock"), QStringLiteral("system-lock-screen-symbolic")},
        {QStringLiteral("key.viewfinder"), QStringLiteral("auth-fingerprint-symbolic")},
        {QStringLiteral("pc"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
    };
    // A symbol missing from the table gives an empty string, which symbol() turns into an empty
    // icon instead of asking the theme for a nameless one.
    return table.value(symbol);
}

QIcon symbol(const QString& symbol)
{
    const QString name = themeName(symbol);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

void useFallbackTheme()
{
    // "hicolor" is the base theme others fall back to, so it counts here as no choice at all; any
    // other theme name is left as it is.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor") {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

} // namespace Icons
