/*
 * Builds the Debian package once with CPack and checks it from outside, through the standard
 * packaging tools and by running the unpacked programs. The suite's setup stores either the
 * package's path or the reason there is none, and SetUp() turns that into a skip or a failure
 * before each test. The package file is shared and only read. A test that needs its contents calls
 * unpacked(), which extracts them into a folder of that test's own, so nothing is installed on the
 * system. External tools go through run(), which gathers their exit code and both outputs.
 */
#include "support/MissingPeer.h"
#include "support/TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The result of one finished process; -1 stands for a process that gave no exit code of its own.
struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end, for at most five minutes. A program that cannot start, crashes or
// runs out of time gives -1 with whatever it had written, so callers need only compare the exit
// code. An empty folder leaves the process in the test's own working directory.
Finished run(const QString& program, const QStringList& arguments, const QString& folder = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(300'000) || process.exitStatus() != QProcess::NormalExit) {
        // A process that ran out of time is still alive here, so it is killed and waited for
        // before its output is read and the QProcess goes away.
        process.kill();
        process.waitForFinished();
        return {-1, process.readAllStandardOutput(), process.readAllStandardError()};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// A file that is missing or cannot be read gives empty bytes, so a check for its contents then
// fails like any other.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The package CPack makes from this build tree, as scripts/package makes it from its own; built
// once for the test program.
class DebianPackageTest : public ::testing::Test
{
protected:
    // Runs once before the first test and only records what went wrong; SetUp() reports it for
    // each test. The package's path stays empty in both cases, with a missing tool and with a
    // failed build.
    static void SetUpTestSuite()
    {
        for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                s_missing = QStringLiteral("%1 is not installed (cmake, dpkg-dev)").arg(QLatin1String(tool));
                return;
            }
        }
        s_folder = new QTemporaryDir;
        // CPack writes into the temporary folder and also works there, which keeps its output out
        // of the build tree.
        const Finished made = run(QStringLiteral("cpack"),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                QStringLiteral(QLT_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), s_folder->path()},
            s_folder->path());
        const QStringList debs = QDir(s_folder->path()).entryList({QStringLiteral("qltpass_*_amd64.deb")});
        // Exactly one package must come out. With none there is nothing to test, and with two it
        // would be unclear which one the tests speak of.
        if (made.exitCode != 0 || debs.size() != 1) {
            s_failure = QString::fromUtf8(made.out + made.err);
            return;
        }
        s_deb = s_folder->filePath(debs.first());
    }

    static void TearDownTestSuite()
    {
        // The folder is still null when a tool was missing, and deleting null does nothing.
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        // A missing tool is looked at first, because the path is empty then too and the assertion
        // below would blame cpack.
        if (!s_missing.isEmpty()) {
            QLT_SKIP_OR_FAIL_IN_CI() << s_missing.toStdString();
        }
        ASSERT_FALSE(s_deb.isEmpty()) << "cpack failed: " << s_failure.toStdString();
    }

    // The package unpacked into a fresh folder, as dpkg would lay it out under /.
    QString unpacked()
    {
        const Finished extracted = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, root.path()});
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err.constData();
        return root.path();
    }

    // Shared by the whole suite. The folder is held by pointer so that it is removed, with the
    // package in it, when the suite ends and not at program exit.
    static inline QTemporaryDir* s_folder = nullptr;
    static inline QString s_deb;
    static inline QString s_missing;
    static inline QString s_failure;
    // A new folder for each test, so what one test does to its unpacked files cannot reach
    // another.
    QTemporaryDir root;
};

TEST_F(DebianPackageTest, IsNamedForTheVersionAndHoldsExactlyTheInstalledFiles)
{
    EXPECT_EQ(QFileInfo(s_deb).fileName(), QStringLiteral("qltpass_" QLT_VERSION "_amd64.deb"));
    const Finished listed = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), s_deb});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
    // Mode, owner and path of every file and link; folders left out.
    QStringList files;
    for (const QString& line : QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts)) {
        // A line holds mode, owner, size, date, time and path, in that order. simplified() folds
        // the padding between them into single spaces, so the split gives fixed positions.
        const QStringList columns = line.simplified().split(u' ');
        if (columns.size() < 6 || columns[0].startsWith(u'd')) {
            continue;
        }
        // Size and time change from build to build and are dropped. Everything from the sixth
        // column on is joined again, because a link is listed as "path -> target" and takes up
        // three columns.
        files << columns[0] + u' ' + columns[1] + u' ' + columns.mid(5).join(u' ');
    }
    // The list must match in full and in order, so a file added to the installation has to be
    // added here as well.
    EXPECT_EQ(files,
        (QStringList {
            "-rw-r--r-- root/root ./etc/pam.d/qltpass",
            "-rwxr-xr-x root/root ./usr/bin/qltpass",
            "-rwxr-xr-x root/root ./usr/bin/qltpass-autofill",
            "-rwxr-xr-x root/root ./usr/bin/qltpass-cloud",
            "-rwxr-xr-x root/root ./usr/bin/qltpass-safari",
            "lrwxrwxrwx root/root ./usr/lib/qltpass/qltpass -> ../../bin/qltpass",
            "-rwxr-xr-x root/root ./usr/lib/qltpass/qltpass-host",
            "-rwxr-xr-x root/root ./usr/lib/qltpass/qltpass-host-cold",
            "-rwxr-xr-x root/root ./usr/lib/qltpass/qltpass-host-serve",
            "-rw-r--r-- root/root ./usr/share/applications/qltpass.desktop",
            "-rw-r--r-- root/root ./usr/share/doc/qltpass/changelog.gz",
            "-rw-r--r-- root/root ./usr/share/doc/qltpass/copyright",
            "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/qltpass.svg",
            "-rw-r--r-- root/root ./usr/share/man/man1/qltpass-autofill.1.gz",
            "-rw-r--r-- root/root ./usr/share/man/man1/qltpass-cloud.1.gz",
            "-rw-r--r-- root/root ./usr/share/man/man1/qltpass-safari.1.gz",
            "-rw-r--r-- root/root ./usr/share/man/man1/qltpass.1.gz",
        }))
        << listed.out.constData();
}

TEST_F(DebianPackageTest, DeclaresWhatACleanDebianNeedsToRunIt)
{
    const Finished fields = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), s_deb, QStringLiteral("Depends")});
    ASSERT_EQ(fields.exitCode, 0) << fields.err.constData();
    QStringList depends;
    for (const QString& entry : QString::fromUtf8(fields.out).split(u',')) {
        // Keeps the name alone: "name (>= 1)" becomes "name", and of alternatives such as "a | b"
        // the first one is taken.
        depends << entry.trimmed().section(u' ', 0, 0);
    }
    // The libraries the programs link (found by dpkg-shlibdeps) and what Qt loads at run time.
    const Finished control
        = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), s_deb, QStringLiteral("conffiles")});
    // dpkg does not silently overwrite a changed file that is listed as a conffile. The comparison
    // also demands that no other file is listed.
    EXPECT_EQ(control.out.trimmed(), QByteArray("/etc/pam.d/qltpass")) << "an administrator's change survives upgrades";
    // Only the presence of these names is checked, so further dependencies are allowed. Names with
    // a number in them, such as libssl3 or libicu72, also tie the package to those library
    // generations.
    for (const char* package : {"qt6-translations-l10n", "qt6-qpa-plugins", "qt6-image-formats-plugins", "libqt6svg6",
             "libqt6widgets6", "libqt6network6", "libqt6dbus6", "libssl3", "libsqlite3-0", "libpq5", "libpam0g",
             "libatspi2.0-0", "libxtst6", "libicu72", "libpam-runtime"}) {
        EXPECT_TRUE(depends.contains(QLatin1String(package))) << package << " in " << fields.out.constData();
    }
}

TEST_F(DebianPackageTest, UnpackedItAnswersHelpAndItsDesktopFileIsValid)
{
    // The programs are started by their paths in the unpacked folder, so a copy installed on the
    // machine is not tested by mistake.
    const QString r = unpacked();
    const Finished help = run(r + QStringLiteral("/usr/bin/qltpass"), {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0) << help.err.constData();
    EXPECT_TRUE(QString::fromUtf8(help.out).contains(QStringLiteral("사용법"))) << help.out.constData();
    for (const char* program : {"qltpass-cloud", "qltpass-autofill", "qltpass-safari"}) {
        const Finished other
            = run(r + QStringLiteral("/usr/bin/") + QLatin1String(program), {QStringLiteral("--help")});
        EXPECT_EQ(other.exitCode, 0) << program << ": " << other.err.constData();
    }
    // The browser host starts the password window from its own folder.
    EXPECT_TRUE(QFileInfo(r + QStringLiteral("/usr/lib/qltpass/qltpass")).isExecutable());
    EXPECT_TRUE(readFile(r + QStringLiteral("/etc/pam.d/qltpass")).contains("@include common-auth"));

    // Looked up only now, so the checks above have run even where this tool is missing.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "desktop-file-validate is not installed (desktop-file-utils)";
    }
    const Finished valid = run(validator, {r + QStringLiteral("/usr/share/applications/qltpass.desktop")});
    EXPECT_EQ(valid.exitCode, 0) << valid.out.constData();
    // The validator can print warnings and still exit with 0, so it must also stay silent.
    EXPECT_TRUE(valid.out.trimmed().isEmpty()) << valid.out.constData();
}

// The installed application writes the browser manifests and, at its first launch, the login item,
// and both name the installed programs.
TEST_F(DebianPackageTest, TheInstalledApplicationsManifestsAndLoginItemNameTheInstalledPrograms)
{
    const QString r = unpacked();
    TempHome home;
    const QString config = home.path() + QStringLiteral("/home/.config");
    // Made before the launch, since the manifest awaited below lies under this browser's folder.
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/chromium")));
    const QString manifest = config + QStringLiteral("/chromium/NativeMessagingHosts/com.feldmarrow.qltpass.json");
    const QString autostart = config + QStringLiteral("/autostart/qltpass.desktop");

    QProcess qltpass;
    // Read after the temporary home is set up, so the application inherits the environment as it
    // then stands.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the application run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    qltpass.setProcessEnvironment(environment);
    qltpass.start(r + QStringLiteral("/usr/bin/qltpass"), {});
    ASSERT_TRUE(qltpass.waitForStarted(30'000));
    const QDeadlineTimer written(60'000);
    // Waits until both files exist, for at most a minute, and gives up early when the application
    // has ended, since it would write nothing more.
    while (!(QFile::exists(manifest) && QFile::exists(autostart)) && !written.hasExpired()
        && qltpass.state() == QProcess::Running) {
        // Serves as the pause between two looks, 50 ms long, and also lets QProcess notice that
        // the application has ended.
        qltpass.waitForFinished(50);
    }
    // Asks the application to quit with SIGTERM. It must then leave in an orderly way with exit
    // code 0; merely being ended by the signal is not enough.
    qltpass.terminate();
    ASSERT_TRUE(qltpass.waitForFinished(30'000));
    EXPECT_EQ(qltpass.exitCode(), 0) << qltpass.readAllStandardError().constData();

    const QJsonObject hosts = QJsonDocument::fromJson(readFile(manifest)).object();
    // The expected path begins with the unpacked folder, so the application must work out where it
    // lies and not write a fixed /usr path.
    EXPECT_EQ(hosts.value(QStringLiteral("path")).toString(), r + QStringLiteral("/usr/lib/qltpass/qltpass-host"));
    // The line breaks at both ends pin down the whole line, with the quotes around the program and
    // the option after them.
    EXPECT_TRUE(readFile(autostart).contains(("\nExec=\"" + r + "/usr/bin/qltpass\" --login-item\n").toUtf8()))
        << readFile(autostart).constData();
    // The icon the package puts in the hicolor theme.
    EXPECT_TRUE(readFile(autostart).contains("\nIcon=qltpass\n")) << readFile(autostart).constData();
    EXPECT_TRUE(QFile::exists(r + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/qltpass.svg")));
}

// Debian's own check of a package, as its archive runs it: no error and no warning. (It gives only
// notes: ".comment" sections CPack's strip leaves in the programs.)
TEST_F(DebianPackageTest, LintianFindsNoErrorOrWarning)
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "lintian is not installed";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fixed locale keeps the tool's output the same whatever language the machine is set to.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const Finished checked = run(lintian,
        {QStringLiteral("--allow-root"), QStringLiteral("--fail-on"), QStringLiteral("error,warning"), s_deb}, {},
        environment);
    QStringList findings;
    // Both outputs are searched, and only lines marked as error or warning are gathered, so a
    // failure lists the findings themselves. Notes do not count.
    for (const QString& line : QString::fromUtf8(checked.out + checked.err).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: "))) {
            findings << line;
        }
    }
    EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
    // Catches a run that failed without printing such a line, for example one that never started
    // and gave -1.
    EXPECT_EQ(checked.exitCode, 0) << (checked.out + checked.err).constData();
}

// Each program in the PATH has a manual page that names every option its --help names, and the
// changelog's latest entry is this version.
TEST_F(DebianPackageTest, ItsManualPagesFollowTheHelpAndItsChangelogThisVersion)
{
    const QString r = unpacked();
    // Matches an option's name without its value: "--key=FILE" gives "--key". The second form is
    // the address of a browser extension, which a browser passes to its native host as an argument
    // and which does not begin with dashes.
    const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*|chrome-extension://"));
    for (const char* program : {"qltpass", "qltpass-cloud", "qltpass-autofill", "qltpass-safari"}) {
        const QString name = QLatin1String(program);
        // With -dc the text goes to standard output and the packed file stays as it is.
        const Finished page = run(QStringLiteral("gzip"),
            {QStringLiteral("-dc"), r + QStringLiteral("/usr/share/man/man1/") + name + QStringLiteral(".1.gz")});
        ASSERT_EQ(page.exitCode, 0) << program << ": " << page.err.constData();
        // roff writes a hyphen that must stay one as "\-".
        const QString text = QString::fromUtf8(page.out).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        EXPECT_TRUE(text.contains(QStringLiteral(".SH NAME\n") + name + QStringLiteral(" - "))) << program;
        EXPECT_TRUE(text.contains(QStringLiteral("\"QLT Pass " QLT_VERSION "\""))) << program;
        const Finished help = run(r + QStringLiteral("/usr/bin/") + name, {QStringLiteral("--help")});
        ASSERT_EQ(help.exitCode, 0) << program;
        // The options are taken from the help of the packaged program itself, so an option new in
        // the help fails here until the manual page names it.
        QRegularExpressionMatchIterator found = option.globalMatch(QString::fromUtf8(help.out));
        while (found.hasNext()) {
            const QString named = found.next().captured();
            EXPECT_TRUE(text.contains(named)) << program << "'s manual page does not name " << named.toStdString();
        }
    }
    const Finished changelog = run(
        QStringLiteral("gzip"), {QStringLiteral("-dc"), r + QStringLiteral("/usr/share/doc/qltpass/changelog.gz")});
    ASSERT_EQ(changelog.exitCode, 0) << changelog.err.constData();
    // A Debian changelog has its newest entry at the top, so the start of the file is enough to
    // tell the version.
    EXPECT_TRUE(changelog.out.startsWith("qltpass (" QLT_VERSION ") ")) << changelog.out.constData();
}

} // namespace
