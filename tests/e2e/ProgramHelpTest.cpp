#include "support/TempHome.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <vector>

// Every program answers --help with its Korean usage and ends well, touching nothing.
namespace {

struct Program
{
    const char* path; // under the build folder
    const char* name;
    // What the usage names besides the program: every way it is started.
    std::vector<const char*> options;
};

const Program kPrograms[] = {
    {"/src/app/qltpass", "qltpass",
        {"--login-item", "--accept-share", "--verify-update", "--swap-update", "--owner-prompt", "chrome-extension://",
            "--help"}},
    {"/src/app/qltpass-host", "qltpass-host",
        {"chrome-extension://", "qltpass-host-cold", "qltpass-host-serve", "--help"}},
    {"/src/app/qltpass-host-cold", "qltpass-host-cold", {"chrome-extension://", "qltpass-host-serve", "--help"}},
    // The full host: the relay and the cold host hand it what they cannot answer.
    {"/src/app/qltpass-host-serve", "qltpass-host-serve",
        {"chrome-extension://", "qltpass-host가", "qltpass-host-cold", "--help"}},
    {"/src/autofill/qltpass-autofill", "qltpass-autofill", {}},
    {"/src/safari/qltpass-safari", "qltpass-safari", {}},
    {"/src/cloudtool/qltpass-cloud", "qltpass-cloud", {}},
    {"/src/bundletool/qltpass-bundle", "qltpass-bundle", {}},
    {"/screenshots/qlt-screenshots", "qlt-screenshots", {}},
};

TEST(ProgramHelp, EveryProgramPrintsItsUsageAndSucceeds)
{
    TempHome home;
    for (const Program& program : kPrograms) {
        for (const char* flag : {"--help", "-h"}) {
            QProcess process;
            process.start(QStringLiteral(QLT_BINARY_DIR) + QString::fromUtf8(program.path), {QString::fromUtf8(flag)});
            ASSERT_TRUE(process.waitForFinished(30000)) << program.name;
            const QString out = QString::fromUtf8(process.readAllStandardOutput());
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.name;
            EXPECT_EQ(process.exitCode(), 0) << program.name << " " << flag;
            EXPECT_TRUE(out.startsWith(QStringLiteral("사용법"))) << program.name << ": " << out.toStdString();
            EXPECT_TRUE(out.contains(QString::fromUtf8(program.name))) << out.toStdString();
            for (const char* option : program.options) {
                EXPECT_TRUE(out.contains(QString::fromUtf8(option))) << program.name << " " << option;
            }
        }
    }
}

} // namespace
