#pragma once

#include <QString>

// Where the programs sit, told from the path of the running main program. A build tree and a
// bundle ("X.app/Contents/bin/") keep them side by side; a package puts the application in
// <prefix>/bin and the browser host beside a link to the application in <prefix>/lib/qltpass.
struct ProgramLayout
{
    enum class Kind
    {
        buildTree, // anywhere else: a developer's build, which may move or go away
        bundle,
        installed, // <prefix>/bin with <prefix>/lib/qltpass holding the browser host
    };

    static inline const QString helperFolderName = QStringLiteral("lib/qltpass");
    static inline const QString hostProgramName = QStringLiteral("qltpass-host");

    Kind kind = Kind::buildTree;
    QString mainProgram;
    // Where the browser host and its companions are.
    QString helperFolder;

    // Looks at the file system for the browser host.
    static ProgramLayout of(const QString& mainProgramPath);

    // Installed where only the system's package manager puts programs: a new package updates it.
    bool isPackaged() const;
    // A copy the user installed, which the login item and the browsers may name for good.
    bool isInstalled() const { return kind != Kind::buildTree; }
    // The program the browser manifests name: the browser host, or the application itself (which
    // has a host mode of its own) when the host is missing.
    QString hostProgram() const;
};
