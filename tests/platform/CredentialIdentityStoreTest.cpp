/*
 * Drives the file-backed credential identity store inside a temporary group folder: a list goes in
 * through replaceAll, lands in credential-identities.json and comes back through the static read
 * and decode. The fixture is built afresh for each test, so a test starts with no file unless it
 * makes one. Store calls return coroutine tasks, which QCoro::waitFor runs to their end; a failed
 * write is thrown, so tests that check for one go through replaceErrorOf, which turns the
 * exception into a value. Several tests also look at the file from outside the store, by stat,
 * directory listing or a Python process.
 */
#include "platform/secrets/CredentialIdentityStore.h"

#include "platform/files/GroupFolder.h"
#include "support/MissingPeer.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

using Type = CredentialIdentity::Type;

const QString kRecord = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// The first two entries differ only in type, so a store that told identities apart by service and
// user alone would lose one of them. The passkey is the only entry with a credential ID and user
// handle.
QList<CredentialIdentity> sampleIdentities()
{
    // The explicit lengths keep the NUL bytes. Without them QByteArray would stop at the first
    // NUL, leaving the credential ID empty instead of 00 01 fe ff and the handle 6 bytes long
    // instead of 7.
    return {
        {Type::password, QStringLiteral("example.com"), QStringLiteral("김하늘"), kRecord, {}, {}},
        {Type::oneTimeCode, QStringLiteral("example.com"), QStringLiteral("김하늘"), kRecord, {}, {}},
        {Type::passkey, QStringLiteral("login.example.com"), QStringLiteral("sky@example.com"), kRecord,
            QByteArray("\x00\x01\xfe\xff", 4), QByteArray("handle\x00", 7)},
    };
}

// QCoro::waitFor never returns from a task that throws, so the error is caught inside one.
QCoro::Task<std::optional<CredentialIdentityError>> replaceErrorOf(
    CredentialIdentityStore& store, QList<CredentialIdentity> identities)
{
    // The store is held by reference and must outlive the task. The list is taken by value, so the
    // coroutine keeps its own copy even when the caller passed a temporary, as the loop of twenty
    // replacements does.
    try {
        auto replacing = store.replaceAll(std::move(identities));
        co_await replacing;
    } catch (const CredentialIdentityException& e) {
        co_return e.error();
    }
    // No value means the replacement finished. Exceptions of other types are not turned into a
    // result here.
    co_return std::nullopt;
}

// A file that cannot be opened gives the same empty array as an empty one, so callers should
// compare with content that is not empty, such as "[]".
QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Members are built in declaration order: home is in place before folder is constructed, and store
// and path are both initialised from folder. Moving folder below them would have them use an
// object not yet built.
class CredentialIdentityStoreTest : public ::testing::Test
{
protected:
    TempHome home;
    GroupFolder folder;
    FileCredentialIdentityStore store {folder};
    QString path = folder.filePath(QStringLiteral("credential-identities.json"));
};

TEST_F(CredentialIdentityStoreTest, WritesAPrivateFileThatReadsBack)
{
    EXPECT_TRUE(QCoro::waitFor(store.isEnabled()));
    EXPECT_EQ(QCoro::waitFor(replaceErrorOf(store, sampleIdentities())), std::nullopt);
    EXPECT_EQ(FileCredentialIdentityStore::read(folder), sampleIdentities());

    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, so a regular file's 0100600
    // compares as 0600, while setuid, setgid and sticky bits would still show up.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Without QDir::Hidden a leftover whose name starts with a dot would not be listed and the
    // check would pass over it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"credential-identities.json"})
        << "no temporary file is left behind";
}

TEST_F(CredentialIdentityStoreTest, PythonReadsTheFile)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        QLT_SKIP_OR_FAIL_IN_CI() << "needs /usr/bin/python3";
    }
    QCoro::waitFor(store.replaceAll(sampleIdentities()));
    QProcess python;
    // The script is an independent reader of the format. With validate=True, b64decode raises on
    // characters outside the standard alphabet, so URL-safe base64 with "-" or "_" would end the
    // script early. Keys are looked up only if present, because the password and code entries have
    // neither.
    python.start(QStringLiteral("/usr/bin/python3"),
        {"-c",
            "import json, base64, sys\n"
            "for i in json.load(open(sys.argv[1], encoding='utf-8')):\n"
            "    extra = ' '.join(base64.b64decode(i[k], validate=True).hex() for k in ('credentialID', 'userHandle') "
            "if k in i)\n"
            "    print(i['type'], i['service'], i['user'], i['recordIdentifier'], extra)\n",
            path});
    ASSERT_TRUE(python.waitForFinished(30000));
    // For entries without the two binary fields, extra is empty but print still puts a space
    // before it, hence the space ahead of "\n" in the first two lines. One arg call fills every
    // %1.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
        QStringLiteral("password example.com 김하늘 %1 \n"
                       "oneTimeCode example.com 김하늘 %1 \n"
                       "passkey login.example.com sky@example.com %1 0001feff 68616e646c6500\n")
            .arg(kRecord))
        << python.readAllStandardError().constData();
}

TEST_F(CredentialIdentityStoreTest, EachCallReplacesTheWholeSetAndTheLastCallWins)
{
    QCoro::waitFor(store.replaceAll(sampleIdentities()));

    // Many replacements started at once: the file ends with the last one's set.
    std::vector<QCoro::Task<std::optional<CredentialIdentityError>>> running;
    // QCoro tasks start running when they are called, so all twenty replacements have been started
    // in order, 0 to 19, before the first one is waited for.
    running.reserve(20);
    for (int i = 0; i < 20; ++i) {
        running.push_back(replaceErrorOf(
            store, {{Type::password, QStringLiteral("site%1.example").arg(i), QStringLiteral("u"), kRecord, {}, {}}}));
    }
    for (auto& task : running) {
        EXPECT_EQ(QCoro::waitFor(task), std::nullopt);
    }
    // One entry, not twenty, shows that sets are replaced and not merged; site19 is the set of the
    // last call, i = 19.
    const auto held = FileCredentialIdentityStore::read(folder);
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.front().service, QStringLiteral("site19.example"));

    // An empty set is written as an empty JSON array. Checking the raw bytes matters because read
    // also gives an empty list when there is no file.
    QCoro::waitFor(store.replaceAll({}));
    EXPECT_EQ(fileContents(path), "[]");
    EXPECT_TRUE(FileCredentialIdentityStore::read(folder).isEmpty());
}

// Most saves change no identity: the same set again leaves the file as it is, unless the file
// is no longer the one written.
TEST_F(CredentialIdentityStoreTest, TheSameSetAgainIsWrittenOnlyWhenTheFileChanged)
{
    // Shows whether the path still names the same file: a new file renamed over the old one has a
    // different inode number. A failed stat gives 0, which the assertion below rules out as a
    // starting value.
    const auto inode = [&] {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const QList<CredentialIdentity> other {
        {Type::password, QStringLiteral("b.example"), QStringLiteral("u"), kRecord, {}, {}}};
    QCoro::waitFor(store.replaceAll(sampleIdentities()));
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));

    QCoro::waitFor(store.replaceAll(sampleIdentities()));
    EXPECT_EQ(inode(), written) << "the same set is not written again";

    const struct
    {
        // Each row is one way the file can stop being what the store last wrote. The rows run in
        // turn, and each ends with the sample set stored again, which is the state the next row
        // starts from.
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"removed", [&] { QFile::remove(path); }},
        {"written over in place",
            [&] {
                // The local QFile is flushed and closed when the lambda ends, before the store
                // looks at the path. "[]" is well-formed, so the store has to notice different
                // content, not just damage.
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("[]");
            }},
        {"another set in between", [&] { QCoro::waitFor(store.replaceAll(other)); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(QCoro::waitFor(replaceErrorOf(store, sampleIdentities())), std::nullopt);
        EXPECT_EQ(FileCredentialIdentityStore::read(folder), sampleIdentities());
    }

    // A failed write forgets what was written, so the same set is tried again.
    QFile::remove(path);
    // A directory with something in it now stands at the file's path, so no file can be renamed or
    // opened for writing there.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/occupied")));
    EXPECT_EQ(QCoro::waitFor(replaceErrorOf(store, sampleIdentities())), CredentialIdentityError::cannotWrite);
    ASSERT_TRUE(QDir(path).removeRecursively());
    EXPECT_EQ(QCoro::waitFor(replaceErrorOf(store, sampleIdentities())), std::nullopt);
    EXPECT_EQ(FileCredentialIdentityStore::read(folder), sampleIdentities());
}

TEST_F(CredentialIdentityStoreTest, DamagedFilesReadAsEmptyAndBadEntriesAreLeftOut)
{
    // A valid entry that comes first in each array case. An expected count of 1 then shows that
    // the bad neighbour was dropped and this one kept.
    const QByteArray good = R"({"type":"password","service":"a.example","user":"u","recordIdentifier":"R"})";
    const struct
    {
        // Damage to the whole document gives 0: in the unclosed array even the complete first
        // entry is lost, and a lone object is not accepted in place of an array. In the last row a
        // passkey without its binary fields, a number and a null are all left out, so 1 remains.
        QByteArray json;
        qsizetype expected;
    } cases[] = {
        {"", 0},
        {"not json", 0},
        {"[" + good + ",", 0},
        {"{\"type\":\"password\"}", 0},
        {"[" + good + "]", 1},
        {"[" + good + R"(,{"type":"fax","service":"a","user":"u","recordIdentifier":"R"}])", 1},
        {"[" + good + R"(,{"type":"password","service":"a","recordIdentifier":"R"}])", 1},
        {"[" + good + R"(,{"type":"password","service":7,"user":"u","recordIdentifier":"R"}])", 1},
        {"[" + good
                + R"(,{"type":"passkey","service":"a","user":"u","recordIdentifier":"R","credentialID":"%%%","userHandle":""}])",
            1},
        {"[" + good + R"(,{"type":"passkey","service":"a","user":"u","recordIdentifier":"R"}, 5, null])", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileCredentialIdentityStore::decode(c.json).size(), c.expected) << c.json.constData();
    }
    EXPECT_TRUE(FileCredentialIdentityStore::read(folder).isEmpty()) << "no file yet";
}

TEST_F(CredentialIdentityStoreTest, AFailedWriteThrowsAndLeavesNothingBehind)
{
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/occupied")));
    EXPECT_EQ(QCoro::waitFor(replaceErrorOf(store, sampleIdentities())), CredentialIdentityError::cannotWrite);
    // The obstacle must survive: a failed write may not clear away what it finds at the path.
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/occupied")).isDir());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(CredentialIdentityStoreTest, WithoutAGroupFolderItIsDisabledAndRefusesToWrite)
{
    // A path below a plain file cannot be created by any user, root included, so this does not
    // depend on permission bits.
    QFile blocker(home.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const GroupFolder unusable(blocker.fileName() + QStringLiteral("/group"));
    ASSERT_FALSE(unusable.isAvailable());
    FileCredentialIdentityStore nowhere(unusable);
    EXPECT_FALSE(QCoro::waitFor(nowhere.isEnabled()));
    EXPECT_EQ(QCoro::waitFor(replaceErrorOf(nowhere, sampleIdentities())), CredentialIdentityError::cannotWrite);
}

} // namespace
