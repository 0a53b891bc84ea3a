/*
 * Exercises SqliteSettingsStore on a database file in a temporary home: which types it stores and
 * in what form they return, how registered defaults and typed reads answer, and how update() turns
 * a stored value into a new one. Many checks use a second store on the same file, so that a value
 * held in the writing object alone would not pass. The concurrency tests count increments made by
 * threads and by child processes, where a lost update shows as a total that is too small. The
 * disabled test is the program those children run, set up through environment variables.
 */
#include "platform/files/SqliteSettingsStore.h"

#include "ChildProcess.h"
#include "platform/files/SettingsError.h"
#include "support/MissingPeer.h"
#include "support/TempHome.h"

#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class SqliteSettingsStoreTest : public ::testing::Test
{
protected:
    // GoogleTest makes a new fixture for each test, so the path lies in that test's own home.
    QString file() const { return home.filePath(QStringLiteral("settings.sqlite")); }
    TempHome home;
};

// Runs the sqlite3 tool on the file; nothing when the tool is missing.
std::optional<QString> sqliteTool(const QString& file, const QString& sql)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(tool, {file, sql});
    // Only standard output is handed back, so an error from the tool reaches the caller as missing
    // text.
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST_F(SqliteSettingsStoreTest, EveryStoredTypeReadsBackInItsCanonicalForm)
{
    // The second value is a null QString, which compares equal to an empty one, so the map check
    // doesn't depend on which of the two comes back.
    QVariantMap map {{QStringLiteral("example.com"), QStringLiteral("A1")}, {QStringLiteral("한국.kr"), QString()}};
    // Where written and expected differ, the store widens the type: int and unsigned come back as
    // qlonglong, float as double, and a QVariantList of strings as a QStringList.
    const struct
    {
        const char* key;
        QVariant written;
        QVariant expected;
    } cases[] = {
        {"yes", true, true},
        {"no", false, false},
        {"int", -1, qlonglong(-1)},
        {"big", qlonglong(9'000'000'000'000'000'000LL), qlonglong(9'000'000'000'000'000'000LL)},
        {"unsigned", 7u, qlonglong(7)},
        {"double", 1.7e9 + 0.25, 1.7e9 + 0.25},
        {"float", 0.5f, 0.5},
        {"text", QStringLiteral("공용 \"vault\"'; DROP TABLE settings;--"),
            QStringLiteral("공용 \"vault\"'; DROP TABLE settings;--")},
        {"emptyText", QString(""), QString("")},
        {"list", QStringList {QStringLiteral("B"), QStringLiteral("가")},
            QStringList {QStringLiteral("B"), QStringLiteral("가")}},
        {"variantList", QVariantList {QStringLiteral("x")}, QStringList {QStringLiteral("x")}},
        {"emptyList", QStringList {}, QStringList {}},
        {"data", QByteArray("\0\x01\xff", 3), QByteArray("\0\x01\xff", 3)},
        {"emptyData", QByteArray(), QByteArray()},
        {"map", map, map},
    };
    SqliteSettingsStore store(file());
    for (const auto& c : cases) {
        store.setValue(QString::fromLatin1(c.key), c.written);
    }
    // Opened while the first store is still alive, so the values have to be visible in the file
    // without the writer closing it.
    SqliteSettingsStore reopened(file());
    for (const auto& c : cases) {
        const auto value = reopened.value(QString::fromLatin1(c.key));
        // Stops the test here when a key is missing, because the next checks dereference the
        // optional.
        ASSERT_TRUE(value.has_value()) << c.key;
        // Checked apart from the value, because QVariant compares numbers across types: an int 7
        // would equal a qlonglong 7.
        EXPECT_EQ(value->typeId(), c.expected.typeId()) << c.key;
        EXPECT_EQ(*value, c.expected) << c.key;
    }
}

TEST_F(SqliteSettingsStoreTest, ValuesOfOtherTypesAreRefusedAndChangeNothing)
{
    SqliteSettingsStore store(file());
    // Known starting value; it must still be there after all the refusals.
    store.setValue(QStringLiteral("k"), 1);
    // A date has no stored form, the map holds a number where a string is needed, and the list
    // mixes a string with a number. The last value, 1 << 63, is 9223372036854775808, one more than
    // a signed 64-bit integer can hold.
    const QVariant refused[] = {
        QDate(2024, 1, 1),
        QVariantMap {{QStringLiteral("a"), 1}},
        QVariantList {QStringLiteral("a"), 2},
        QVariant::fromValue(qulonglong(1) << 63),
    };
    for (const QVariant& value : refused) {
        try {
            store.setValue(QStringLiteral("k"), value);
            // Reached only when setValue() didn't throw.
            ADD_FAILURE() << value.typeName() << " was accepted";
        } catch (const SettingsException& e) {
            EXPECT_EQ(e.error(), SettingsError::unsupportedValue);
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    EXPECT_EQ(store.intValue(QStringLiteral("k")), 1);
    // Defaults obey the same type rule, although they are not written to the file.
    EXPECT_THROW(store.registerDefaults({{QStringLiteral("d"), QDate(2024, 1, 1)}}), SettingsException);
}

TEST_F(SqliteSettingsStoreTest, RegisteredDefaultsAnswerOnlyForUnwrittenKeysAndOnlyInThisObject)
{
    SqliteSettingsStore store(file());
    store.registerDefaults({{QStringLiteral("clipboardSeconds"), 90}, {QStringLiteral("siteIcons"), true}});
    EXPECT_EQ(store.intValue(QStringLiteral("clipboardSeconds")), 90);
    EXPECT_TRUE(store.contains(QStringLiteral("siteIcons")));

    store.setValue(QStringLiteral("clipboardSeconds"), 30);
    EXPECT_EQ(store.intValue(QStringLiteral("clipboardSeconds")), 30);
    // Removing the written 30 uncovers the default again, so the answers run 90, 30, 90.
    store.remove(QStringLiteral("clipboardSeconds"));
    EXPECT_EQ(store.intValue(QStringLiteral("clipboardSeconds")), 90);
    store.setValue(QStringLiteral("siteIcons"), QVariant()); // an invalid value removes
    EXPECT_TRUE(store.boolValue(QStringLiteral("siteIcons")));

    // Defaults live in the object that registered them. This store sees the bare file, where both
    // keys have been removed.
    SqliteSettingsStore other(file());
    EXPECT_FALSE(other.contains(QStringLiteral("clipboardSeconds")));
    EXPECT_FALSE(other.boolValue(QStringLiteral("siteIcons")));
}

TEST_F(SqliteSettingsStoreTest, TypedReadsGiveZeroForAbsentOrOtherTypes)
{
    SqliteSettingsStore store(file());
    // Text that spells a boolean is still text: the typed reads below don't parse it, so
    // boolValue() gives false.
    store.setValue(QStringLiteral("text"), QStringLiteral("true"));
    // Read as an integer further down it gives 3, so the fraction is cut off, not rounded.
    store.setValue(QStringLiteral("double"), 3.9);
    store.setValue(QStringLiteral("int"), 2);
    store.setValue(QStringLiteral("bool"), true);
    store.setValue(QStringLiteral("list"), QStringList {QStringLiteral("a")});

    EXPECT_FALSE(store.boolValue(QStringLiteral("absent")));
    EXPECT_EQ(store.intValue(QStringLiteral("absent")), 0);
    EXPECT_EQ(store.doubleValue(QStringLiteral("absent")), 0.0);
    EXPECT_TRUE(store.stringListValue(QStringLiteral("absent")).isEmpty());

    EXPECT_FALSE(store.boolValue(QStringLiteral("text")));
    EXPECT_EQ(store.intValue(QStringLiteral("text")), 0);
    EXPECT_TRUE(store.stringListValue(QStringLiteral("text")).isEmpty());
    EXPECT_TRUE(store.dataValue(QStringLiteral("text")).isEmpty());
    EXPECT_TRUE(store.stringValue(QStringLiteral("list")).isEmpty());

    // Numbers read across their kinds.
    EXPECT_EQ(store.intValue(QStringLiteral("double")), 3);
    EXPECT_EQ(store.doubleValue(QStringLiteral("int")), 2.0);
    EXPECT_TRUE(store.boolValue(QStringLiteral("int")));
    EXPECT_EQ(store.intValue(QStringLiteral("bool")), 1);
}

TEST_F(SqliteSettingsStoreTest, TwoStoresOnOneFileSeeEachOthersWritesAtOnce)
{
    SqliteSettingsStore a(file());
    SqliteSettingsStore b(file());
    // Both stores stay open and take turns writing, so a value that either one cached without
    // checking the file would show up as stale.
    a.setValue(QStringLiteral("macUnlocked"), true);
    EXPECT_TRUE(b.boolValue(QStringLiteral("macUnlocked")));
    b.setValue(QStringLiteral("macUnlocked"), false);
    EXPECT_FALSE(a.boolValue(QStringLiteral("macUnlocked")));
    b.remove(QStringLiteral("macUnlocked"));
    EXPECT_FALSE(a.contains(QStringLiteral("macUnlocked")));
}

TEST_F(SqliteSettingsStoreTest, UpdateSeesTheStoredValueAndCanRemoveOrRollBack)
{
    SqliteSettingsStore store(file());
    store.registerDefaults({{QStringLiteral("n"), 100}});
    // Starts out holding a value, so that finding it empty later proves the function was called
    // and was given nothing.
    std::optional<QVariant> seen = QVariant(QStringLiteral("untouched"));
    // The function gets what is stored, without the default of 100, and the value it returns is
    // written.
    store.update(QStringLiteral("n"), [&](const std::optional<QVariant>& stored) {
        seen = stored;
        return std::optional<QVariant>(5);
    });
    EXPECT_FALSE(seen.has_value()) << "the registered default is not the stored value";
    EXPECT_EQ(store.intValue(QStringLiteral("n")), 5);

    // An exception from the function passes through update() to the caller, and the stored 5
    // stays.
    EXPECT_THROW(store.update(QStringLiteral("n"),
                     [](const std::optional<QVariant>&) -> std::optional<QVariant> {
                         throw std::runtime_error("changed my mind");
                     }),
        std::runtime_error);
    EXPECT_EQ(store.intValue(QStringLiteral("n")), 5);
    // Here the function succeeds but its result is a type the store refuses, so the failure comes
    // after the function has run. The old value must survive this too.
    EXPECT_THROW(store.update(QStringLiteral("n"), [](const auto&) { return std::optional<QVariant>(QDate()); }),
        SettingsException);
    EXPECT_EQ(store.intValue(QStringLiteral("n")), 5);

    // An empty optional removes the key, which lets the registered 100 show through again.
    store.update(QStringLiteral("n"), [](const auto&) { return std::optional<QVariant>(); });
    EXPECT_EQ(store.intValue(QStringLiteral("n")), 100);
    // The store is usable after every one of these.
    store.setValue(QStringLiteral("n"), 6);
    EXPECT_EQ(store.intValue(QStringLiteral("n")), 6);
}

TEST_F(SqliteSettingsStoreTest, UpdatesFromThreadsAndTwoStoreObjectsLoseNothing)
{
    SqliteSettingsStore a(file());
    SqliteSettingsStore b(file());
    // Captures nothing and gets its store as an argument, so one function serves all four runs.
    const auto work = [](SqliteSettingsStore* store) {
        for (int i = 0; i < 50; ++i) {
            // Reading and writing must be one step. If two threads could both read 10 before
            // either wrote, both would write 11 and one increment would be lost.
            store->update(QStringLiteral("counter"), [&](const std::optional<QVariant>& stored) {
                // Reading inside the change sees the transaction.
                EXPECT_EQ(store->value(QStringLiteral("counter")), stored);
                return std::optional<QVariant>(stored ? stored->toLongLong() + 1 : 1);
            });
        }
    };
    QList<QFuture<void>> running;
    // Two runs share each store, which covers threads using one object as well as separate objects
    // on one file.
    for (SqliteSettingsStore* store : {&a, &a, &b, &b}) {
        running.append(QtConcurrent::run(work, store));
    }
    // Joins the runs before the total is read and before the stores they point to are destroyed.
    for (auto& future : running) {
        future.waitForFinished();
    }
    // Four runs of 50 increments each make 200.
    EXPECT_EQ(b.intValue(QStringLiteral("counter")), 200);
}

TEST_F(SqliteSettingsStoreTest, FileIsPrivateInWalModeAndReadableBySqlite)
{
    {
        // The inner block closes this store before the sqlite3 tool opens the file.
        SqliteSettingsStore store(file());
        store.setValue(QStringLiteral("autoLockMinutes"), -1);
        store.setValue(QStringLiteral("recentIDs"), QStringList {QStringLiteral("A"), QStringLiteral("B")});
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
        // The mask drops the file type bits; 0600 leaves reading and writing to the owner and
        // nothing to anyone else.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // SQLite records WAL mode in the database file itself, so a new connection from another
    // program reports it.
    const auto mode = sqliteTool(file(), QStringLiteral("PRAGMA journal_mode;"));
    if (!mode) {
        QLT_SKIP_OR_FAIL_IN_CI() << "the sqlite3 tool is not installed";
    }
    EXPECT_EQ(*mode, QStringLiteral("wal"));
    // Sorted by key, autoLockMinutes comes before recentIDs. The tool puts a bar between the
    // columns, and a list is stored as JSON text.
    EXPECT_EQ(*sqliteTool(file(), QStringLiteral("SELECT type, value FROM settings ORDER BY key;")),
        QStringLiteral("int|-1\nlist|[\"A\",\"B\"]"));

    // Rows written by the tool: a good one reads back, broken ones read as absent.
    sqliteTool(file(),
        QStringLiteral("INSERT INTO settings VALUES ('tool', 'string', '도구');"
                       "INSERT INTO settings VALUES ('broken', 'list', '[1,');"
                       "INSERT INTO settings VALUES ('mismatch', 'int', 'text');"));
    SqliteSettingsStore store(file());
    // The text '[1,' is not complete JSON, so the row counts as unwritten and this default answers
    // in its place.
    store.registerDefaults({{QStringLiteral("broken"), QStringList {QStringLiteral("default")}}});
    EXPECT_EQ(store.stringValue(QStringLiteral("tool")), QStringLiteral("도구"));
    EXPECT_EQ(store.stringListValue(QStringLiteral("broken")), QStringList {QStringLiteral("default")});
    EXPECT_FALSE(store.contains(QStringLiteral("mismatch")));
}

TEST_F(SqliteSettingsStoreTest, FilesThatCannotBeOpenedAreReported)
{
    QFile notDatabase(home.filePath(QStringLiteral("text.sqlite")));
    ASSERT_TRUE(notDatabase.open(QIODevice::WriteOnly));
    // These bytes lack the header an SQLite database starts with, so the file can be read but is
    // no database.
    notDatabase.write(QByteArray(4096, 'x'));
    notDatabase.close();

    // open() reports a failure as a null pointer, while the constructor used further down throws.
    EXPECT_EQ(SqliteSettingsStore::open(notDatabase.fileName()), nullptr);
    EXPECT_EQ(SqliteSettingsStore::open(home.filePath(QStringLiteral("missing/folder/s.sqlite"))), nullptr);
    try {
        SqliteSettingsStore store(home.path()); // a folder
        ADD_FAILURE() << "a folder was opened";
    } catch (const SettingsException& e) {
        EXPECT_EQ(e.error(), SettingsError::cannotOpen);
    }
}

// Child of the process tests below: adds 1 to "counter" and its own id to "ids", many times.
TEST(SqliteSettingsStoreChild, DISABLED_Run)
{
    // The DISABLED_ prefix keeps GoogleTest from running this in an ordinary run; the parent test
    // asks for it by name.
    const QString folder = qEnvironmentVariable("QLT_CHILD_FOLDER");
    const QString id = qEnvironmentVariable("QLT_CHILD_ID");
    const int rounds = qEnvironmentVariableIntValue("QLT_CHILD_ROUNDS");
    ASSERT_FALSE(folder.isEmpty());
    SqliteSettingsStore store(folder + QStringLiteral("/settings.sqlite"));
    // The store is opened before the wait, so that opening it takes no time from the loop in which
    // the children compete.
    ChildProcess::waitForStart(folder);
    for (int i = 0; i < rounds; ++i) {
        store.update(QStringLiteral("counter"),
            [](const std::optional<QVariant>& stored) { return QVariant(stored ? stored->toLongLong() + 1 : 1); });
        // Each round rewrites the whole list, so an update based on an old copy would drop another
        // child's entry. Child 2 adds "2-0", "2-1" and so on.
        store.update(QStringLiteral("ids"), [&](const std::optional<QVariant>& stored) {
            QStringList ids = stored ? stored->toStringList() : QStringList();
            ids.append(id + QLatin1Char('-') + QString::number(i));
            return std::optional<QVariant>(ids);
        });
    }
    // Written after the loop, so the parent can tell that this child got through all its rounds.
    store.setValue(QStringLiteral("done-") + id, true);
}

TEST_F(SqliteSettingsStoreTest, ConcurrentUpdatesFromSeveralProcessesLoseNothing)
{
    constexpr int kProcesses = 4;
    constexpr int kRounds = 40;
    // Opened before the children start and read again after they end, so it must pick up changes
    // made by other processes.
    SqliteSettingsStore store(file());
    const auto codes = ChildProcess::runAll(
        "SqliteSettingsStoreChild.DISABLED_Run", home.path(), kProcesses, [](QProcessEnvironment& env, int i) {
            env.insert(QStringLiteral("QLT_CHILD_ID"), QString::number(i));
            env.insert(QStringLiteral("QLT_CHILD_ROUNDS"), QString::number(kRounds));
        });
    for (int code : codes) {
        EXPECT_EQ(code, 0);
    }
    // Four processes of 40 rounds give 160.
    EXPECT_EQ(store.intValue(QStringLiteral("counter")), kProcesses * kRounds);
    const QStringList ids = store.stringListValue(QStringLiteral("ids"));
    EXPECT_EQ(ids.size(), kProcesses * kRounds);
    // The size alone would miss an entry that was added twice while another was lost; 160 distinct
    // entries rule that out.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), kProcesses * kRounds);
    for (int i = 0; i < kProcesses; ++i) {
        EXPECT_TRUE(store.boolValue(QStringLiteral("done-") + QString::number(i))) << "written by another process";
    }
}

} // namespace
