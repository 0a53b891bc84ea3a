#include "platform/files/XdgAutostartLoginItem.h"

#include "platform/files/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {
// Exec quoting as desktop files define it: the whole argument in double quotes, with ", `,
// $ and \ escaped by a backslash; then the value's own escape doubles every backslash.
QString quotedExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    return quoted.replace(u'\\', QStringLiteral("\\\\"));
}
} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString program)
    : XdgAutostartLoginItem(std::move(program), XdgFolders::configHome() + QStringLiteral("/autostart"))
{ }

XdgAutostartLoginItem::XdgAutostartLoginItem(QString program, QString autostartFolder)
    : m_program(std::move(program))
    , m_folder(std::move(autostartFolder))
{ }

QString XdgAutostartLoginItem::filePath() const
{
    return m_folder + QStringLiteral("/qltpass.desktop");
}

QByteArray XdgAutostartLoginItem::entry() const
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=QLT Pass\n"
                                        "Comment=Household password manager\n"
                                        "Comment[ko]=가족 비밀번호 관리자\n"
                                        "Exec=%1 %2\n"
                                        "Icon=qltpass\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(quotedExecArgument(m_program), QLatin1String(kLoginItemArgument));
    return text.toUtf8();
}

bool XdgAutostartLoginItem::isEnabled() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = file.readAll();
    return !text.contains("\nHidden=true") && text.contains(kLoginItemArgument);
}

bool XdgAutostartLoginItem::registerItem()
{
    if (!QDir().mkpath(m_folder)) {
        return false;
    }
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(entry());
    return file.commit();
}

bool XdgAutostartLoginItem::refresh()
{
    if (!isEnabled()) {
        return true;
    }
    QFile file(filePath());
    if (file.open(QIODevice::ReadOnly) && file.readAll() == entry()) {
        return true;
    }
    return registerItem();
}

bool XdgAutostartLoginItem::unregisterItem()
{
    return !QFile::exists(filePath()) || QFile::remove(filePath());
}
