/*
 * Drives the cloud tool through the setup of a household on a new database: the administrator
 * creates the schema and adds a member, the member joins with the code that was printed, and later
 * sign-ins rest on the password. The steps build on one another, so the ones that must succeed use
 * ASSERT. Near the end the test reads the settings and the keychain directly to see what the
 * sign-in left behind.
 */
#include "cloud/CloudProfile.h"
#include "platform/RealPlatform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "support/TempHome.h"
#include "support/cloud/CloudToolRun.h"
#include "support/cloud/PostgresTestServer.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

ToolRun tool(const QStringList& arguments, const QByteArray& input = {})
{
    return runCloudTool(arguments, input);
}

// A household server set up with the tool alone, as the README shows it.
TEST(CloudServerTool, SetsUpAHouseholdAndSignsAProfileIn)
{
    PostgresTestServer* server = PostgresTestServer::shared();
    if (!server) {
        GTEST_SKIP() << PostgresTestServer::missingReason().toStdString();
    }
    TempHome home;
    const QString database = server->newDatabase();
    const QString admin = QString::fromUtf8(server->adminConnInfo(database));
    // PostgreSQL roles belong to the whole server and not to one database, so the database's name
    // is put in front to keep this role apart from those of other tests on the shared server.
    const QString role = database + QStringLiteral("_narae");

    ToolRun init = tool({QStringLiteral("--server"), admin, QStringLiteral("init")});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString(); // again: the schema is already there
    ToolRun added = tool({QStringLiteral("--server"), admin, QStringLiteral("add-member"), role});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.startsWith(QLatin1Char('_')));
    // Takes the first output line and its third tab-separated field: a line of _x, y and z split
    // by tabs gives z. Field 0 is compared with the sign-in's output below.
    const QString code = added.out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('\t'), 2, 2);
    EXPECT_EQ(tool({QStringLiteral("--server"), admin, QStringLiteral("add-member"), QStringLiteral("Bad Name")}, "x\n")
                  .exitCode,
        1);
    // A connection string holding a password is refused.
    EXPECT_NE(
        tool({QStringLiteral("--server"), admin + QStringLiteral(" password=x"), QStringLiteral("members")}).exitCode,
        0);

    const QString member = QString::fromUtf8(server->memberConnInfo(database, role));
    // A wrong join code is tried first; its failure must leave the real one usable, as the next
    // run joins with it.
    EXPECT_EQ(tool({QStringLiteral("--server"), member, QStringLiteral("--password-stdin"), QStringLiteral("sign-in"),
                       QStringLiteral("--join"), QStringLiteral("0000-0000-0000-0000-0000-0000")},
                  "나래의 비밀번호\n")
                  .exitCode,
        1);
    ToolRun signedIn = tool({QStringLiteral("--server"), member, QStringLiteral("--password-stdin"),
                                QStringLiteral("sign-in"), QStringLiteral("--join"), code},
        "나래의 비밀번호\n");
    ASSERT_EQ(signedIn.exitCode, 0) << signedIn.err.toStdString();
    EXPECT_EQ(signedIn.out.trimmed(), added.out.trimmed().section(QLatin1Char('\t'), 0, 0) + QLatin1Char('\t') + role);
    // Once joined, the password alone signs a profile in; a wrong one does not.
    EXPECT_EQ(tool({QStringLiteral("--server"), member, QStringLiteral("--password-stdin"), QStringLiteral("sign-in")},
                  "틀린 비밀번호\n")
                  .exitCode,
        1);

    // This profile now uses the server, with the password in its keychain.
    SqliteSettingsStore defaults(AppFolders().standardDefaultsFile());
    const CloudProfile profile = CloudProfile::fromSettings(defaults);
    EXPECT_EQ(profile.backend, CloudProfile::Backend::postgres);
    EXPECT_EQ(profile.server, member);
    FileKeychain keychain(QString::fromLatin1(RealPlatform::kAppAccessGroup));
    // The stored bytes have no trailing newline although the input had one, and the failed sign-in
    // with the other password has not replaced them.
    EXPECT_EQ(
        keychain.find(QString::fromLatin1(CloudProfile::kServerPasswordAccount)).data, QByteArray("나래의 비밀번호"));

    ToolRun members = tool({QStringLiteral("--server"), admin, QStringLiteral("members")});
    EXPECT_TRUE(members.out.contains(role + QStringLiteral("\tkeys"))) << members.out.toStdString();
}

} // namespace
