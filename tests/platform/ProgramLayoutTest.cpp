/*
 * Lays out a temporary tree of small executable files and checks what ProgramLayout::of() makes of
 * a main program's path in it: the kind of layout and the host program that goes with it. The
 * expected host is either a separate program or the main program itself. A second test builds
 * layouts by hand to check isPackaged(), because paths below a temporary root can't begin with
 * /usr.
 */
#include "platform/files/ProgramLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void makeProgram(const QString& path)
{
    // The parent folders must exist first, since opening a file for writing doesn't create them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(ProgramLayout, TellsWhereTheProgramsSitFromTheMainProgramsPath)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    makeProgram(r + "/usr/bin/qltpass");
    makeProgram(r + "/usr/lib/qltpass/qltpass-host");
    makeProgram(r + "/clone/build/default/src/app/qltpass");
    makeProgram(r + "/clone/build/default/src/app/qltpass-host");
    makeProgram(r + "/home/Applications/QLT Pass.app/Contents/bin/qltpass");
    makeProgram(r + "/home/Applications/QLT Pass.app/Contents/bin/qltpass-host");
    makeProgram(r + "/lonely/bin/qltpass");

    struct Case
    {
        QString main;
        ProgramLayout::Kind kind;
        QString host;
    };
    const Case cases[] = {
        {r + "/usr/bin/qltpass", ProgramLayout::Kind::installed, r + "/usr/lib/qltpass/qltpass-host"},
        {r + "/clone/build/default/src/app/qltpass", ProgramLayout::Kind::buildTree,
            r + "/clone/build/default/src/app/qltpass-host"},
        {r + "/home/Applications/QLT Pass.app/Contents/bin/qltpass", ProgramLayout::Kind::bundle,
            r + "/home/Applications/QLT Pass.app/Contents/bin/qltpass-host"},
        // No host anywhere: the application's own host mode.
        {r + "/lonely/bin/qltpass", ProgramLayout::Kind::buildTree, r + "/lonely/bin/qltpass"},
    };
    for (const Case& c : cases) {
        const ProgramLayout layout = ProgramLayout::of(c.main);
        EXPECT_EQ(layout.kind, c.kind) << c.main.toStdString();
        EXPECT_EQ(layout.hostProgram(), c.host) << c.main.toStdString();
        // Both installed and bundle count as installed here; buildTree does not.
        EXPECT_EQ(layout.isInstalled(), c.kind != ProgramLayout::Kind::buildTree) << c.main.toStdString();
        EXPECT_FALSE(layout.isPackaged()) << "only /usr/bin is the package manager's";
    }
}

TEST(ProgramLayout, OnlyACopyInstalledUnderUsrIsPackaged)
{
    // Kind and place both matter: this one is in /usr/bin but is a bundle, and the next is
    // installed but below /usr/local.
    EXPECT_FALSE((ProgramLayout {ProgramLayout::Kind::bundle, "/usr/bin/qltpass", "/usr/bin"}.isPackaged()));
    EXPECT_FALSE((ProgramLayout {ProgramLayout::Kind::installed, "/usr/local/bin/qltpass", "/usr/local/lib/qltpass"}
                      .isPackaged()));
    EXPECT_TRUE((ProgramLayout {ProgramLayout::Kind::installed, "/usr/bin/qltpass", "/usr/lib/qltpass"}.isPackaged()));
}

} // namespace
