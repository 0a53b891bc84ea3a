#include "platform/files/AppFolders.h"
#include "platform/files/FolderError.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/XdgFolders.h"
#include "support/FileMode.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace {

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

TEST(Folders, WithoutAHomeFolderNothingFallsBackToTheRootAndTheProgramsRefuseToStart)
{
    TempHome home;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        qunsetenv(name);
    }
    for (const char* value : {"", "relative"}) {
        qputenv("HOME", value);
        try {
            XdgFolders::dataHome();
            ADD_FAILURE() << "a data folder without a home: " << value;
        } catch (const FolderException& error) {
            EXPECT_EQ(error.error(), FolderError::noHome);
        }
        EXPECT_THROW(XdgFolders::configHome(), FolderException);
        EXPECT_THROW(PrivateFiles::runtimeFolder(), FolderException);
    }
    // A folder given outright needs no home.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    EXPECT_EQ(XdgFolders::dataHome(), home.filePath(QStringLiteral("data")));

    const QString message = QStringLiteral("홈 폴더를 알 수 없어 시작할 수 없어요. HOME 환경 변수를 설정해 주세요.");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    struct Program
    {
        const char* path {};
        QStringList arguments;
        bool required {};
    };
    const Program programs[] = {
        {"/src/cloudtool/qltpass-cloud", {QStringLiteral("accounts")}, true},
        {"/src/app/qltpass", {}, false},
        {"/src/app/qltpass", {QStringLiteral("chrome-extension://abc/")}, false},
        {"/src/app/qltpass-host", {QStringLiteral("chrome-extension://abc/")}, false},
        {"/src/safari/qltpass-safari", {}, false},
        {"/src/autofill/qltpass-autofill", {}, false},
    };
    for (const Program& program : programs) {
        const QString path = QStringLiteral(QLT_BINARY_DIR) + QLatin1String(program.path);
        if (!program.required && !QFile::exists(path)) {
            continue; // built with another layer than this test
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.path());
        process.start(path, program.arguments);
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000)) << program.path;
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.path;
        EXPECT_NE(process.exitCode(), 0) << program.path;
        EXPECT_TRUE(err.contains(message)) << program.path << ": " << err.toStdString();
    }
}

// A file written while it is made replaces the old one whole, with mode 0600, only when the making
// succeeded; otherwise the old file stays and nothing is left beside it.
TEST(Folders, AFileWrittenWhileMadeReplacesTheOldOneOnlyWhenMade)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache.bin"));
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, "old"));
    const auto read = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    const auto entries = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
    struct Case
    {
        const char* name;
        QList<QByteArray> parts;
        bool made;
        QByteArray after;
    };
    const QList<Case> cases {
        {"made", {"new ", "", "bytes"}, true, "new bytes"},
        {"nothing made", {}, true, ""},
        {"failed", {"half"}, false, ""},
        {"thrown", {"half"}, false, ""},
    };
    QByteArray last = "old";
    for (const Case& c : cases) {
        const auto make = [&](const PrivateFiles::PartWriter& write) {
            for (const QByteArray& part : c.parts) {
                EXPECT_TRUE(write(part)) << c.name;
            }
            if (QByteArrayView(c.name) == "thrown") {
                throw std::runtime_error("stopped");
            }
            return c.made;
        };
        if (QByteArrayView(c.name) == "thrown") {
            EXPECT_THROW(PrivateFiles::writeAtomicallyWhileMade(path, make), std::runtime_error);
        } else {
            EXPECT_EQ(PrivateFiles::writeAtomicallyWhileMade(path, make), c.made) << c.name;
        }
        if (c.made) {
            last = c.after;
        }
        EXPECT_EQ(read(), last) << c.name;
        EXPECT_EQ(modeOf(path), 0600u) << c.name;
        EXPECT_EQ(entries(), QStringList {QStringLiteral("cache.bin")}) << c.name;
    }
}

// The file a write replaced can be handed back still held: the new file is in place, and the old
// one, no longer named, is whole until the holder closes it. Nothing is handed back when there was
// no old file or the new one was not made.
TEST(Folders, AReplacedFileIsHandedBackHeldUntilClosed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache.bin"));
    const auto writing = [](const QByteArray& bytes, bool made) {
        return [bytes, made](const PrivateFiles::PartWriter& write) { return write(bytes) && made; };
    };

    UniqueFd none;
    ASSERT_TRUE(PrivateFiles::writeAtomicallyWhileMade(path, writing("old bytes", true), &none));
    EXPECT_FALSE(none.valid());

    UniqueFd kept;
    ASSERT_FALSE(PrivateFiles::writeAtomicallyWhileMade(path, writing("lost", false), &kept));
    EXPECT_FALSE(kept.valid());

    UniqueFd replaced;
    ASSERT_TRUE(PrivateFiles::writeAtomicallyWhileMade(path, writing("new", true), &replaced));
    ASSERT_TRUE(replaced.valid());
    struct stat old
    {
    };
    ASSERT_EQ(::fstat(replaced.get(), &old), 0);
    EXPECT_EQ(old.st_nlink, 0u);
    EXPECT_EQ(old.st_size, 9);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("cache.bin")});
}

} // namespace
