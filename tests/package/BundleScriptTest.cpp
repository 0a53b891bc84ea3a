/*
 * Runs the bundling script as a separate process and judges it by its exit code, its messages and
 * the files it leaves. Every test gets a fresh temporary folder with a new signing key; signedBy()
 * builds the usual arguments and bundle() runs the script with them. A good run is checked down to
 * file modes, information, signature and programs that start. Refused runs must fail with the
 * expected message and leave no bundle at the final path.
 */
#include "platform/secrets/Crypto.h"
#include "support/FileMode.h"
#include "support/MissingPeer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What one run of the script left behind; the exit code stays -1 when the script did not end
// normally.
struct ScriptRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// scripts/bundle over this build's programs, signing with a key made for the test.
class BundleScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"openssl", "strip", "dpkg", "ldd"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                QLT_SKIP_OR_FAIL_IN_CI() << tool << " is not installed";
            }
        }
        // The raw seed is kept so that a test can derive the public key itself, while the script
        // reads the same seed as one line of Base64.
        seed = Crypto::randomBytes(Crypto::kEd25519KeyLength);
        QFile file(keyFile);
        // Created for its owner alone, as a private key file should be. It is closed when SetUp
        // returns, so the key is fully written before a script reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        file.write(seed.toBase64() + '\n');
    }

    // Puts the build folder in front of the caller's arguments and waits up to five minutes. Both
    // outputs are trimmed, so that a printed path can be compared without its final line break.
    ScriptRun bundle(
        const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess script;
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral(QLT_SOURCE_DIR "/scripts/bundle"),
            QStringList {QStringLiteral("--from"), QStringLiteral(QLT_BINARY_DIR)} + arguments);
        EXPECT_TRUE(script.waitForFinished(300'000));
        return {script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1,
            QString::fromUtf8(script.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(script.readAllStandardError()).trimmed()};
    }
    // The arguments of a good run with build number 7 and no version; a test that needs a version
    // appends it.
    QStringList signedBy(const QString& keyPath) const
    {
        return {QStringLiteral("--key"), keyPath, QStringLiteral("--build"), QStringLiteral("7"),
            QStringLiteral("--out"), out};
    }

    // The order of these members matters: the key file and the output folder are initialised from
    // dir, and the bundle's path from the output folder.
    QTemporaryDir dir;
    QString keyFile = dir.filePath(QStringLiteral("signing.key"));
    // The space in the folder's name makes a path that the script leaves unquoted fall apart.
    QString out = dir.filePath(QStringLiteral("my apps"));
    QString made = out + QStringLiteral("/QLT Pass.app");
    QByteArray seed;
};

TEST_F(BundleScriptTest, LaysOutTheProgramsAndInfoAndSignsThemWithTheGivenKey)
{
    const ScriptRun done = bundle(signedBy(keyFile) + QStringList {QStringLiteral("--version"), QStringLiteral("2.0")});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_EQ(done.out, made);
    const QString publicKey = QString::fromLatin1(Crypto::ed25519PublicKey(seed)->toBase64());
    EXPECT_TRUE(done.err.contains(publicKey))
        << "an installed copy must be told to trust it: " << done.err.toStdString();

    QStringList entries;
    // Hidden entries are listed too, so a stray dot file in the bundle would fail the comparison.
    QDirIterator it(made, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Cuts off the bundle's own path and the slash after it and writes the mode in octal, so
        // the programs' folder becomes "Contents/bin 755".
        entries << QStringLiteral("%1 %2").arg(info.filePath().mid(made.size() + 1)).arg(modeOf(info.filePath()), 0, 8);
    }
    // The iterator promises no order, so the entries are sorted before they are compared with a
    // fixed list.
    entries.sort();
    EXPECT_EQ(entries,
        (QStringList {"Contents 755", "Contents/Info.json 644", "Contents/bin 755", "Contents/bin/qltpass 755",
            "Contents/bin/qltpass-autofill 755", "Contents/bin/qltpass-cloud 755", "Contents/bin/qltpass-host 755",
            "Contents/bin/qltpass-host-cold 755", "Contents/bin/qltpass-host-serve 755",
            "Contents/bin/qltpass-safari 755", "Contents/manifest.json 644", "Contents/manifest.sig 644"}));
    QFile info(made + QStringLiteral("/Contents/Info.json"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    // The whole object is compared: a further key would fail, and so would a build number written
    // as a number instead of the string "7".
    EXPECT_EQ(QJsonDocument::fromJson(info.readAll()).object(),
        (QJsonObject {{"name", "QLT Pass"}, {"version", "2.0"}, {"build", "7"}}));

    // The signature is checked by the bundle tool with nothing but the public key, so the seed is
    // not needed to accept the bundle.
    QProcess verify;
    verify.start(QStringLiteral(QLT_BINARY_DIR "/src/bundletool/qltpass-bundle"),
        {QStringLiteral("--verify-update"), publicKey, made});
    ASSERT_TRUE(verify.waitForFinished(30'000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().toStdString();
    // Its programs run from the bundle with the system's libraries.
    for (const char* program : {"qltpass", "qltpass-cloud", "qltpass-autofill", "qltpass-safari"}) {
        QProcess help;
        help.start(made + QStringLiteral("/Contents/bin/") + QLatin1String(program), {QStringLiteral("--help")});
        ASSERT_TRUE(help.waitForFinished(30'000));
        EXPECT_EQ(help.exitCode(), 0) << program;
    }
}

TEST_F(BundleScriptTest, RefusesWhatWouldMakeABrokenOrUntrustworthyBundle)
{
    // A library that no Debian package holds, found first through LD_LIBRARY_PATH.
    const QString libraries = dir.filePath(QStringLiteral("libraries"));
    QDir().mkpath(libraries);
    // A copy of the system's own library still loads, so the programs work as before and only the
    // place it is found in is foreign.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1"), libraries + QStringLiteral("/libz.so.1")));
    QProcessEnvironment foreignLibrary = QProcessEnvironment::systemEnvironment();
    foreignLibrary.insert(QStringLiteral("LD_LIBRARY_PATH"), libraries);

    // Each case departs from a good run in one thing, so the refusal and its message can be traced
    // to that. The dotted build number spells out its arguments because signedBy() always gives 7.
    const struct
    {
        const char* name;
        QStringList arguments;
        QProcessEnvironment environment;
        const char* says;
    } cases[] = {
        {"no key file", signedBy(dir.filePath(QStringLiteral("missing.key"))), QProcessEnvironment::systemEnvironment(),
            "비밀키 파일을 읽을 수 없어요"},
        {"a dotted build number",
            {QStringLiteral("--key"), keyFile, QStringLiteral("--build"), QStringLiteral("1.2"),
                QStringLiteral("--out"), out},
            QProcessEnvironment::systemEnvironment(), "빌드 번호는 숫자여야 해요"},
        {"a version that is no plain text",
            signedBy(keyFile) + QStringList {QStringLiteral("--version"), QStringLiteral("1\"2")},
            QProcessEnvironment::systemEnvironment(), "버전에 쓸 수 없는 글자가 있어요"},
        {"a library from outside the packages", signedBy(keyFile), foreignLibrary,
            "데비안 패키지에 없는 라이브러리예요"},
    };
    for (const auto& test : cases) {
        const ScriptRun done = bundle(test.arguments, test.environment);
        EXPECT_NE(done.exitCode, 0) << test.name;
        EXPECT_TRUE(done.err.contains(QString::fromUtf8(test.says))) << test.name << ": " << done.err.toStdString();
        // The cases share one output folder, so a bundle left by a refused run would show here and
        // would also stand in the way of the good run below.
        EXPECT_FALSE(QFileInfo::exists(made)) << test.name;
    }

    // An existing bundle is left as it is.
    ASSERT_EQ(bundle(signedBy(keyFile)).exitCode, 0);
    const ScriptRun again = bundle(signedBy(keyFile));
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.err.contains(QStringLiteral("이미 있어요"))) << again.err.toStdString();
    // The folder holds the one bundle and nothing else, so neither the refused runs nor the second
    // run left half-made files beside it.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {QStringLiteral("QLT Pass.app")});
}

} // namespace
