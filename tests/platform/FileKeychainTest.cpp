#include "platform/secrets/FileKeychain.h"

#include "ChildProcess.h"
#include "support/FileMode.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Status = Keychain::Status;

class FileKeychainTest : public ::testing::Test
{
protected:
    TempHome home;
    FileKeychain keychain {QStringLiteral("Q8T5W2KM7R.com.feldmarrow.qltpass.shared")};
};

TEST_F(FileKeychainTest, AddFindRemoveInPrivateFiles)
{
    EXPECT_EQ(keychain.folder(),
        home.path() + QStringLiteral("/home/.local/share/qltpass/keychain/Q8T5W2KM7R.com.feldmarrow.qltpass.shared"));
    EXPECT_EQ(keychain.find(QStringLiteral("autofill-key")).status, Status::notFound) << "no folder yet";

    const QByteArray key("\0\x01\xfe\xff key", 8);
    EXPECT_EQ(keychain.add(QStringLiteral("autofill-key"), key), Status::success);
    const auto found = keychain.find(QStringLiteral("autofill-key"));
    EXPECT_EQ(found.status, Status::success);
    EXPECT_EQ(found.data, key);
    EXPECT_EQ(modeOf(keychain.folder()), 0700u);
    EXPECT_EQ(modeOf(keychain.folder() + QStringLiteral("/autofill-key")), 0600u);
    EXPECT_EQ(
        QDir(keychain.folder()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("autofill-key")})
        << "no temporary file stays behind";

    EXPECT_EQ(keychain.add(QStringLiteral("autofill-key"), "other"), Status::duplicateItem);
    EXPECT_EQ(keychain.find(QStringLiteral("autofill-key")).data, key) << "an existing item is never replaced";

    EXPECT_EQ(keychain.add(QStringLiteral("win-code"), QByteArray()), Status::success);
    EXPECT_EQ(keychain.find(QStringLiteral("win-code")).status, Status::success);
    EXPECT_TRUE(keychain.find(QStringLiteral("win-code")).data.isEmpty());

    EXPECT_EQ(keychain.remove(QStringLiteral("autofill-key")), Status::success);
    EXPECT_EQ(keychain.remove(QStringLiteral("autofill-key")), Status::notFound);
    EXPECT_EQ(keychain.find(QStringLiteral("autofill-key")).status, Status::notFound);
}

TEST_F(FileKeychainTest, AccountsAndGroupsOutsideTheSafeAlphabetFail)
{
    const QString refused[] = {
        QString(),
        QStringLiteral("../cache-key"),
        QStringLiteral("a/b"),
        QStringLiteral("Cache-Key"),
        QStringLiteral("cache key"),
        QStringLiteral("."),
        QStringLiteral(".."),
        QStringLiteral("열쇠"),
        QString(QStringLiteral("a\0b")),
        QString(65, QLatin1Char('a')),
        QStringLiteral("/etc/passwd"),
    };
    for (const QString& account : refused) {
        EXPECT_EQ(keychain.add(account, "x"), Status::failure) << account.toStdString();
        EXPECT_EQ(keychain.find(account).status, Status::failure) << account.toStdString();
        EXPECT_EQ(keychain.remove(account), Status::failure) << account.toStdString();
    }
    for (const char* group : {"", "..", "../escape", "a/b", ".hidden"}) {
        FileKeychain bad {QString::fromLatin1(group)};
        EXPECT_EQ(bad.add(QStringLiteral("cache-key"), "x"), Status::failure) << group;
        EXPECT_EQ(bad.find(QStringLiteral("cache-key")).status, Status::failure) << group;
    }
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/home/.local/share/qltpass/escape")));
}

TEST_F(FileKeychainTest, ItemsThatCannotBeReadAreFailureNotNotFound)
{
    ASSERT_EQ(keychain.add(QStringLiteral("cache-key"), "k"), Status::success);
    // Not a regular file, or a link: failure (a link could point anywhere).
    ASSERT_TRUE(QDir(keychain.folder()).mkdir(QStringLiteral("folder-key")));
    ASSERT_TRUE(
        QFile::link(keychain.folder() + QStringLiteral("/cache-key"), keychain.folder() + QStringLiteral("/link-key")));
    EXPECT_EQ(keychain.find(QStringLiteral("folder-key")).status, Status::failure);
    EXPECT_EQ(keychain.find(QStringLiteral("link-key")).status, Status::failure);

    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: file permissions do not stop reads";
    }
    const QByteArray file = QFile::encodeName(keychain.folder() + QStringLiteral("/cache-key"));
    ::chmod(file.constData(), 0);
    EXPECT_EQ(keychain.find(QStringLiteral("cache-key")).status, Status::failure);
    ::chmod(file.constData(), 0600);
    const QByteArray folder = QFile::encodeName(keychain.folder());
    ::chmod(folder.constData(), 0);
    EXPECT_EQ(keychain.find(QStringLiteral("cache-key")).status, Status::failure);
    EXPECT_EQ(keychain.find(QStringLiteral("missing-key")).status, Status::failure);
    ::chmod(folder.constData(), 0700);
}

TEST_F(FileKeychainTest, OurOwnLooseItemsAreTightenedAndOthersAreRefused)
{
    ASSERT_EQ(keychain.add(QStringLiteral("cache-key"), "k"), Status::success);
    const QByteArray folder = QFile::encodeName(keychain.folder());
    const QByteArray file = QFile::encodeName(keychain.folder() + QStringLiteral("/cache-key"));
    ::chmod(folder.constData(), 0755);
    ::chmod(file.constData(), 0644);
    EXPECT_EQ(keychain.find(QStringLiteral("cache-key")).data, QByteArray("k"));
    EXPECT_EQ(modeOf(keychain.folder()), 0700u);
    EXPECT_EQ(modeOf(keychain.folder() + QStringLiteral("/cache-key")), 0600u);
    ::chmod(folder.constData(), 0777);
    EXPECT_EQ(keychain.add(QStringLiteral("other-key"), "o"), Status::success);
    EXPECT_EQ(modeOf(keychain.folder()), 0700u);
    ::chmod(folder.constData(), 0750);
    EXPECT_EQ(keychain.remove(QStringLiteral("other-key")), Status::success);
    EXPECT_EQ(modeOf(keychain.folder()), 0700u);

    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    constexpr uid_t kNobody = 65534;
    const uid_t me = ::geteuid();
    const gid_t group = ::getegid();
    ASSERT_EQ(::chown(file.constData(), kNobody, group), 0);
    EXPECT_EQ(keychain.find(QStringLiteral("cache-key")).status, Status::failure) << "another user's file";
    ASSERT_EQ(::chown(file.constData(), me, group), 0);
    EXPECT_EQ(keychain.find(QStringLiteral("cache-key")).status, Status::success);

    // Another user's folder: nothing in it is read, added or removed, and a missing item is not
    // "not found" there either.
    ASSERT_EQ(::chown(folder.constData(), kNobody, group), 0);
    ::chmod(folder.constData(), 0700);
    EXPECT_EQ(keychain.find(QStringLiteral("cache-key")).status, Status::failure);
    EXPECT_EQ(keychain.find(QStringLiteral("missing-key")).status, Status::failure);
    EXPECT_EQ(keychain.add(QStringLiteral("new-key"), "n"), Status::failure);
    EXPECT_EQ(keychain.remove(QStringLiteral("cache-key")), Status::failure);
    EXPECT_TRUE(QFile::exists(keychain.folder() + QStringLiteral("/cache-key")));
    EXPECT_FALSE(QFile::exists(keychain.folder() + QStringLiteral("/new-key")));
    ASSERT_EQ(::chown(folder.constData(), me, group), 0);
}

// Child of the test below: tries to add every account once and writes down its results.
TEST(FileKeychainChild, DISABLED_Run)
{
    const QString folder = qEnvironmentVariable("QLT_CHILD_FOLDER");
    const QString id = qEnvironmentVariable("QLT_CHILD_ID");
    ASSERT_FALSE(folder.isEmpty());
    FileKeychain keychain = FileKeychain::inFolder(folder + QStringLiteral("/keychain"));
    ChildProcess::waitForStart(folder);
    QByteArray results;
    for (int i = 0; i < 20; ++i) {
        const Status status = keychain.add(QStringLiteral("key-") + QString::number(i), id.toUtf8());
        results += status == Status::success ? 'S' : status == Status::duplicateItem ? 'D' : 'F';
    }
    QFile out(folder + QStringLiteral("/result-") + id);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(results);
}

TEST_F(FileKeychainTest, OfConcurrentAddersInSeveralProcessesExactlyOneCreatesTheItem)
{
    constexpr int kProcesses = 5;
    const auto codes = ChildProcess::runAll("FileKeychainChild.DISABLED_Run", home.path(), kProcesses,
        [](QProcessEnvironment& env, int i) { env.insert(QStringLiteral("QLT_CHILD_ID"), QString::number(i)); });
    QList<QByteArray> results;
    for (int i = 0; i < kProcesses; ++i) {
        EXPECT_EQ(codes[size_t(i)], 0);
        QFile in(home.filePath(QStringLiteral("result-") + QString::number(i)));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        results.append(in.readAll());
        ASSERT_EQ(results.last().size(), 20);
    }
    const FileKeychain keychain = FileKeychain::inFolder(home.filePath(QStringLiteral("keychain")));
    for (int key = 0; key < 20; ++key) {
        int winners = 0;
        QByteArray winner;
        for (int i = 0; i < kProcesses; ++i) {
            const char r = results[i][key];
            EXPECT_NE(r, 'F');
            if (r == 'S') {
                ++winners;
                winner = QByteArray::number(i);
            }
        }
        EXPECT_EQ(winners, 1) << "key-" << key;
        EXPECT_EQ(keychain.find(QStringLiteral("key-") + QString::number(key)).data, winner) << "key-" << key;
    }
}

} // namespace
