/*
 * Runs the command-line tool as a separate process and checks its exit code, output and error
 * text. The tool and the fixture's in-process accounts work on the same cloud file, so a change
 * made on one side is observed on the other: the tool makes a share, account B accepts it in this
 * process, and the tool's next run lists the zone. SetUp has to give A its private zone vault-S
 * first, because the sharing steps start from it.
 */
#include "cloud/local/CloudLocalStore.h"
#include "support/CloudTestFixture.h"
#include "support/cloud/CloudToolRun.h"

#include <QFileInfo>

namespace {

// qltpass-cloud run as a process on the fixture's file (or on its default file when `file` is empty).
class CloudToolTest : public CloudTestFixture
{
protected:
    // `--file` goes in front of the command, so {"zones"} runs as `--file <path> zones`. Pass
    // false when the arguments bring their own `--file` or when the default file is wanted.
    ToolRun tool(QStringList arguments, bool withFile = true)
    {
        if (withFile) {
            arguments = QStringList {QStringLiteral("--file"), cloudFile()} + arguments;
        }
        return runCloudTool(arguments);
    }

    void SetUp() override
    {
        a = recordName(QStringLiteral("A"));
        b = recordName(QStringLiteral("B"));
        wait(account(QStringLiteral("A")).privateCloudDatabase().saveRecordZone({QStringLiteral("vault-S")}));
    }

    // User record names of A and B, needed where the tool prints a record name or is given one in
    // place of the account's name.
    QString a, b;
};

TEST_F(CloudToolTest, listsAccountsSharesAZoneAndListsZones)
{
    EXPECT_EQ(tool({QStringLiteral("accounts")}).out, QStringLiteral("%1\tA\n%2\tB\n").arg(a, b));

    const ToolRun shared = tool({QStringLiteral("share"), QStringLiteral("--zone"), QStringLiteral("vault-S"),
        QStringLiteral("--to"), QStringLiteral("B")});
    ASSERT_EQ(shared.exitCode, 0) << shared.err.toStdString();
    const QString url = shared.out.trimmed();
    EXPECT_TRUE(url.startsWith(CloudLocalStore::shareUrlPrefix)) << url.toStdString();

    // Not listed for B until B accepts the URL.
    EXPECT_EQ(tool({QStringLiteral("zones"), QStringLiteral("--as"), QStringLiteral("B")}).out, QString());
    // The metadata is fetched with the URL exactly as the tool printed it, which also proves that
    // the printed URL can be used.
    auto metadata = wait(account(QStringLiteral("B")).fetchShareMetadata(url));
    wait(account(QStringLiteral("B")).acceptShare(metadata));
    EXPECT_EQ(tool({QStringLiteral("zones"), QStringLiteral("--as"), QStringLiteral("B")}).out,
        QStringLiteral("shared\tvault-S\t%1\n").arg(a));
    // By user record name as well as by name; the owner sees the share's URL.
    EXPECT_EQ(tool({QStringLiteral("zones"), QStringLiteral("--as"), a}).out,
        QStringLiteral("private\tvault-S\t__defaultOwner__\t%1\n").arg(url));

    // Read-only from now on: B's save is refused.
    ASSERT_EQ(tool({QStringLiteral("share"), QStringLiteral("--zone"), QStringLiteral("vault-S"),
                       QStringLiteral("--to"), b, QStringLiteral("--read-only")})
                  .out.trimmed(),
        url);
    // The zone ID names A as the owner, because B reaches this zone through its shared database
    // and has no vault-S of its own.
    CloudRecord item = record({QStringLiteral("vault-S"), a}, QStringLiteral("I1"));
    const auto result = wait(account(QStringLiteral("B"))
                                 .sharedCloudDatabase()
                                 .modifyRecords({item}, {}, CloudDatabase::SavePolicy::allKeys, false));
    // The refusal comes back as this record's own error in the result. It has to be an ASSERT,
    // since the next line reads through the error.
    ASSERT_TRUE(result.saveResults[0].error);
    EXPECT_EQ(result.saveResults[0].error->code(), CloudErrorCode::permissionFailure);
}

TEST_F(CloudToolTest, mistakesAreRefusedInKorean)
{
    // Now A and B each own a vault-S, so the name alone no longer picks one owner. The first case
    // therefore holds two mistakes and expects the unknown recipient to be the one reported.
    wait(account(QStringLiteral("B")).privateCloudDatabase().saveRecordZone({QStringLiteral("vault-S")}));
    struct Case
    {
        QStringList arguments;
        // 1 for a known command that cannot be carried out, even for want of an option; 2 for an
        // unknown command or option, or no command.
        int exitCode;
        QString message;
    };
    const std::vector<Case> cases = {
        {{"share", "--zone", "vault-S", "--to", "nobody"}, 1, QStringLiteral("계정 \"nobody\"을(를) 찾을 수 없어요")},
        {{"share", "--zone", "vault-none", "--to", "B", "--as", "A"}, 1, QStringLiteral("영역 \"vault-none\"")},
        {{"share", "--zone", "vault-S", "--to", "B"}, 1, QStringLiteral("여러 계정에")},
        {{"share", "--zone", "vault-S", "--to", "A", "--as", "A"}, 1, QStringLiteral("자기 자신")},
        {{"share", "--to", "B"}, 1, QStringLiteral("--zone")},
        {{"zones"}, 1, QStringLiteral("계정을 지정해 주세요")},
        {{"rename"}, 2, QStringLiteral("알 수 없는 명령")},
        {{"accounts", "--bogus"}, 2, QStringLiteral("알 수 없는 옵션")},
        {{}, 2, QStringLiteral("사용법")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // With an owner named, the same zone name is no longer ambiguous.
    EXPECT_EQ(tool({"share", "--zone", "vault-S", "--to", "B", "--as", "A"}).exitCode, 0);

    // A mistyped file is not made.
    const QString missing = home.filePath(QStringLiteral("elsewhere/cloud.sqlite"));
    const ToolRun run = tool({QStringLiteral("--file"), missing, QStringLiteral("accounts")}, false);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("클라우드 파일이 없어요"))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(CloudToolTest, defaultFileIsInTheDataFolder)
{
    const QString expected
        = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/qltpass/cloud/iCloud.com.feldmarrow.qltpass.sqlite");
    // Stops the test before the container below can write to the real data folder of whoever runs
    // it.
    ASSERT_TRUE(expected.startsWith(home.path()));
    EXPECT_EQ(CloudLocalStore::defaultFilePath(), expected);
    CloudLocalContainer profile(CloudLocalStore::defaultFilePath(), QStringLiteral("P"), keychain);
    const QString p = wait(profile.userRecordName());
    // The mask picks out group read, other read and other traverse, and none may be set on the
    // folder: 0700 passes, 0755 fails.
    EXPECT_EQ(
        QFileInfo(QFileInfo(expected).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther),
        QFile::Permissions());
    EXPECT_EQ(tool({QStringLiteral("accounts")}, false).out, QStringLiteral("%1\tP\n").arg(p));
}

} // namespace
