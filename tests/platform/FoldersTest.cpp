#include "platform/AppFolders.h"
#include "platform/GroupFolder.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Folders, LiveUnderTheXdgFoldersWithMode0700)
{
    TempHome home;
    const QString data = home.path() + QStringLiteral("/home/.local/share");
    const QString config = home.path() + QStringLiteral("/home/.config");

    const GroupFolder group;
    EXPECT_TRUE(group.isAvailable());
    EXPECT_EQ(group.path(), data + QStringLiteral("/qltpass/group.com.feldmarrow.qltpass"));
    EXPECT_EQ(group.sharedDefaultsFile(), group.path() + QStringLiteral("/shared-defaults.sqlite"));

    const AppFolders app;
    EXPECT_TRUE(app.isAvailable());
    EXPECT_EQ(app.support(), data + QStringLiteral("/QLT Pass"));
    EXPECT_EQ(app.data(), data + QStringLiteral("/qltpass"));
    EXPECT_EQ(app.config(), config + QStringLiteral("/qltpass"));
    EXPECT_EQ(app.standardDefaultsFile(), config + QStringLiteral("/qltpass/defaults.sqlite"));
    EXPECT_EQ(app.supportFilePath(QStringLiteral("cache.bin")), data + QStringLiteral("/QLT Pass/cache.bin"));

    for (const QString& folder : {group.path(), app.support(), app.data(), app.config()}) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    }
}

TEST(Folders, FollowTheEnvironmentAsItIsWhenMade)
{
    TempHome home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("one"))));
    const GroupFolder first;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("two"))));
    const GroupFolder second;
    EXPECT_TRUE(first.path().startsWith(home.filePath(QStringLiteral("one/"))));
    EXPECT_TRUE(second.path().startsWith(home.filePath(QStringLiteral("two/"))));

    // Unset or relative: the default under HOME.
    for (const char* value : {"", "relative/path"}) {
        qputenv("XDG_DATA_HOME", value);
        EXPECT_EQ(GroupFolder().path(),
            home.path() + QStringLiteral("/home/.local/share/qltpass/group.com.feldmarrow.qltpass"))
            << value;
    }
}

TEST(Folders, AnExistingFolderIsTightenedAndABlockedOneIsReported)
{
    TempHome home;
    const QString loose = home.filePath(QStringLiteral("loose"));
    ASSERT_TRUE(QDir().mkpath(loose));
    ::chmod(QFile::encodeName(loose).constData(), 0755);
    EXPECT_TRUE(GroupFolder(loose).isAvailable());
    EXPECT_EQ(modeOf(loose), 0700u);

    QFile blocker(home.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(GroupFolder(blocker.fileName()).isAvailable());
    EXPECT_FALSE(GroupFolder(blocker.fileName() + QStringLiteral("/below")).isAvailable());
}

} // namespace
