#include "platform/files/ProgramLayout.h"

#include <QDir>
#include <QFileInfo>

namespace {
bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
} // namespace

ProgramLayout ProgramLayout::of(const QString& mainProgramPath)
{
    const QString program = QDir::cleanPath(mainProgramPath);
    const QString folder = QFileInfo(program).path();
    ProgramLayout layout {Kind::buildTree, program, folder};
    if (folder.endsWith(QStringLiteral(".app/Contents/bin"))) {
        layout.kind = Kind::bundle;
        return layout;
    }
    if (QFileInfo(folder).fileName() == QStringLiteral("bin")) {
        const QString helpers = QDir::cleanPath(folder + QStringLiteral("/../") + helperFolderName);
        if (isProgram(helpers + u'/' + hostProgramName)) {
            layout.kind = Kind::installed;
            layout.helperFolder = helpers;
        }
    }
    return layout;
}

bool ProgramLayout::isPackaged() const
{
    return kind == Kind::installed && mainProgram.startsWith(QStringLiteral("/usr/bin/"));
}

QString ProgramLayout::hostProgram() const
{
    const QString host = helperFolder + u'/' + hostProgramName;
    return isProgram(host) ? host : mainProgram;
}
