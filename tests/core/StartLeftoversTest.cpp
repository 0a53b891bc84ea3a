/*
 * Checks which sealed temporaries are deleted and which are kept, judged by the process id in
 * their names. The fixture supplies one pid that has ended and one that runs, and puts files under
 * names built from them into the store's folders. The first test puts its files before
 * makeVault(), since making the vault is what clears them. The second puts them after the unlock,
 * so that their fate hangs on saveCache() alone. The last one checks that real temporaries carry
 * the writer's pid in the place the other tests rely on.
 */
#include "VaultFixture.h"
#include "platform/files/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace {

// Sealed temporaries in the folders the store and the browser host write into, as killed and
// running writers leave them: one writer that ran and is gone, one that runs for the test's length.
class StartLeftovers : public VaultFixture
{
protected:
    StartLeftovers()
    {
        QProcess gone;
        gone.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        EXPECT_TRUE(gone.waitForStarted());
        // Read while the process still runs: QProcess gives 0 as the id once it has ended.
        deadPid = gone.processId();
        gone.kill();
        EXPECT_TRUE(gone.waitForFinished()); // reaped: its pid no longer runs
        live.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        EXPECT_TRUE(live.waitForStarted());
        livePid = live.processId();
    }
    ~StartLeftovers() override
    {
        live.kill();
        // kill() only sends the signal; waiting reaps the child before the QProcess member is
        // destroyed.
        live.waitForFinished();
    }

    enum class Folder
    {
        cache,
        group,
        uploads
    };
    QString path(Folder folder) const
    {
        switch (folder) {
        case Folder::cache:
            return appFolders.support();
        case Folder::group:
            return groupFolder.path();
        case Folder::uploads:
            return PrivateFiles::runtimeFolder() + QStringLiteral("/uploads");
        }
        return {};
    }

    // "<tag>-<pid>-<rest>": a file, or a folder with a sealed body in it when `tag` is "import".
    QString put(Folder folder, const QString& name)
    {
        const QDir dir(path(folder));
        // Makes the folder itself, and succeeds if it is already there: files may be put before a
        // vault exists.
        EXPECT_TRUE(dir.mkpath(QStringLiteral(".")));
        if (name.startsWith(QStringLiteral("import-"))) {
            EXPECT_TRUE(dir.mkpath(name));
            // The body names pid 1 whatever pid the folder carries, so the folder's fate has to
            // follow from its own name.
            QFile body(dir.filePath(name + QStringLiteral("/.tmp-1-ab")));
            EXPECT_TRUE(body.open(QIODevice::WriteOnly));
            body.write("sealed");
        } else {
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("sealed");
        }
        return dir.filePath(name);
    }

    // For example, ".tmp", 4711 and "00aa" give ".tmp-4711-00aa".
    static QString named(const QString& tag, qint64 pid, const QString& rest)
    {
        return tag + QLatin1Char('-') + QString::number(pid) + QLatin1Char('-') + rest;
    }

    QProcess live;
    qint64 deadPid = 0;
    qint64 livePid = 0;
};

TEST_F(StartLeftovers, AStartRemovesOnlyWhatDeadWritersLeft)
{
    enum class Writer
    {
        dead,
        live,
        self,
        none
    };
    const struct
    {
        Folder folder;
        QString tag;
        Writer writer;
        bool removed;
    } cases[] = {
        {Folder::cache, QStringLiteral(".tmp"), Writer::dead, true},
        {Folder::cache, QStringLiteral(".tmp"), Writer::live, false},
        {Folder::cache, QStringLiteral(".tmp"), Writer::self, false},
        // Only the store writes beside the cache: an old name without a pid is nobody's.
        {Folder::cache, QStringLiteral(".tmp"), Writer::none, true},
        {Folder::group, QStringLiteral(".tmp"), Writer::dead, true},
        {Folder::group, QStringLiteral(".tmp"), Writer::live, false},
        {Folder::group, QStringLiteral(".tmp"), Writer::self, false},
        // The browser host writes here too: without a pid nobody can tell whose it is.
        {Folder::group, QStringLiteral(".tmp"), Writer::none, false},
        {Folder::uploads, QStringLiteral(".tmp"), Writer::dead, true},
        {Folder::uploads, QStringLiteral(".tmp"), Writer::live, false},
        {Folder::uploads, QStringLiteral(".tmp"), Writer::none, false},
        {Folder::uploads, QStringLiteral("import"), Writer::dead, true},
        {Folder::uploads, QStringLiteral("import"), Writer::live, false},
        {Folder::uploads, QStringLiteral("import"), Writer::none, false},
    };
    // Filled once per row, so paths[i] belongs to cases[i] in the checks below.
    std::vector<QString> paths;
    int row = 0;
    for (const auto& c : cases) {
        // Starts with a letter, so a name without a pid has no number where one would stand: row 3
        // gives ".tmp-a1b2c3d4e5f6a7b83".
        const QString rest = QStringLiteral("a1b2c3d4e5f6a7b8") + QString::number(row++);
        switch (c.writer) {
        case Writer::dead:
            paths.push_back(put(c.folder, named(c.tag, deadPid, rest)));
            break;
        case Writer::live:
            paths.push_back(put(c.folder, named(c.tag, livePid, rest)));
            break;
        case Writer::self:
            // The test process makes the vault itself, so this pid is both running and the one
            // doing the clearing; its files must stay.
            paths.push_back(put(c.folder, named(c.tag, ::getpid(), rest)));
            break;
        case Writer::none:
            paths.push_back(put(c.folder, c.tag + QLatin1Char('-') + rest));
            break;
        }
    }
    // A finished file without a temporary's tag must outlast the start.
    const QString published = put(Folder::group, QStringLiteral("autofill.bin"));

    // No unlock follows: the leftovers have to go while the store is still locked.
    auto vault = makeVault();

    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        // exists() is true for folders too, so the "import" rows are checked the same way.
        EXPECT_EQ(QFile::exists(paths[i]), !cases[i].removed);
    }
    EXPECT_TRUE(QFile::exists(published));
}

TEST_F(StartLeftovers, ACacheWriteKeepsWhatALiveWriterIsWriting)
{
    auto vault = makeVault();
    vault->didUnlock();
    const QString running = put(Folder::cache, named(QStringLiteral(".tmp"), livePid, QStringLiteral("00aa")));
    const QString killed = put(Folder::cache, named(QStringLiteral(".tmp"), deadPid, QStringLiteral("00bb")));
    vault->saveCache();
    EXPECT_TRUE(QFile::exists(running));
    EXPECT_FALSE(QFile::exists(killed));
}

TEST_F(StartLeftovers, TemporaryFilesAreNamedAfterTheirWriter)
{
    const QString folder = home.filePath(QStringLiteral("written"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto written = PrivateFiles::writeTemporary(folder, "sealed");
    // Stops the test here on failure, as the next line dereferences the path.
    ASSERT_TRUE(written.has_value());
    // The closing dash makes the pid match whole: 123 would otherwise also fit a name with 1234.
    EXPECT_TRUE(QFileInfo(*written).fileName().startsWith(
        QStringLiteral(".tmp-") + QString::number(::getpid()) + QLatin1Char('-')));
}

} // namespace
