/*
 * Checks the files that tell Chromium-family browsers how to start the native messaging host:
 * their content, the folders they go to and the executable they name. install() goes through the
 * folders browserFolders() lists, skips those that do not exist and writes the JSON of manifest()
 * into the others. Those folders depend on environment variables, so a test that writes or looks
 * them up sets up a TempHome first.
 */
#include "hostlaunch/NativeHostManifests.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString kExe = QStringLiteral("/opt/qlt/bin/qltpass");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString manifestPath(const QString& browserFolder)
{
    return browserFolder + QStringLiteral("/NativeMessagingHosts/com.feldmarrow.qltpass.json");
}

TEST(NativeHostManifests, ManifestHasTheFiveKeysInOrder)
{
    const Json::Value m = NativeHostManifests::manifest(kExe);
    EXPECT_EQ(Json::dump(m),
        QByteArray(R"({"name":"com.feldmarrow.qltpass","description":"QLT Pass",)"
                   R"("path":"/opt/qlt/bin/qltpass","type":"stdio",)"
                   R"("allowed_origins":["chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/"]})"));
}

TEST(NativeHostManifests, WritesOnlyIntoInstalledBrowsers)
{
    TempHome home;
    const QString config = home.path() + QStringLiteral("/home/.config");
    // With no browser folder present, install() must not create even an empty one, which would
    // look like an installed browser on the next run.
    EXPECT_TRUE(NativeHostManifests::install(kExe).isEmpty());
    EXPECT_EQ(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    QDir().mkpath(config + QStringLiteral("/google-chrome-beta"));
    QDir().mkpath(config + QStringLiteral("/BraveSoftware/Brave-Browser"));
    const QStringList written = NativeHostManifests::install(kExe);
    // An existing profile folder is all that marks a browser as installed. The returned paths keep
    // the order of browserFolders(), which puts the beta before Brave.
    EXPECT_EQ(written,
        (QStringList {manifestPath(config + QStringLiteral("/google-chrome-beta")),
            manifestPath(config + QStringLiteral("/BraveSoftware/Brave-Browser"))}));
    const QByteArray text = readFile(written.value(0));
    EXPECT_EQ(Json::parse(text), NativeHostManifests::manifest(kExe));
    EXPECT_TRUE(text.contains("\n  \"path\": \"/opt/qlt/bin/qltpass\",\n")) << "pretty-printed";
    EXPECT_FALSE(QFile::exists(config + QStringLiteral("/google-chrome")));
    EXPECT_FALSE(QFile::exists(config + QStringLiteral("/chromium")));
    EXPECT_TRUE(QFile::permissions(written.value(0)) & QFile::ReadOther) << "the browser reads it";
}

TEST(NativeHostManifests, RewritesAnEarlierPath)
{
    TempHome home;
    const QString chromium = home.path() + QStringLiteral("/home/.config/chromium");
    QDir().mkpath(chromium);
    NativeHostManifests::install(QStringLiteral("/old/place/qltpass"));
    NativeHostManifests::install(kExe);
    EXPECT_EQ(Json::parse(readFile(manifestPath(chromium))), NativeHostManifests::manifest(kExe));
}

// The Chrome variable moves the folders of all five browsers, not just Chrome's. Taking the
// variables away one at a time uncovers the next source, so the order of the unsets matters.
TEST(NativeHostManifests, ConfigHomeComesFromChromeThenXdgThenHome)
{
    TempHome home;
    const QString chromeHome = home.path() + QStringLiteral("/chrome-config");
    qputenv("CHROME_CONFIG_HOME", QFile::encodeName(chromeHome));
    EXPECT_EQ(NativeHostManifests::browserFolders(),
        (QStringList {chromeHome + "/google-chrome", chromeHome + "/google-chrome-beta", chromeHome + "/microsoft-edge",
            chromeHome + "/BraveSoftware/Brave-Browser", chromeHome + "/chromium"}));
    qunsetenv("CHROME_CONFIG_HOME");
    EXPECT_EQ(NativeHostManifests::browserFolders().value(0), home.path() + "/home/.config/google-chrome");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(NativeHostManifests::browserFolders().value(4), QDir::homePath() + "/.config/chromium");
}

// The chromium folder is there, so an empty result can only come from the path being turned down.
// On Linux, browsers accept only an absolute path in a manifest.
TEST(NativeHostManifests, RelativeOrEmptyExecutablePathWritesNothing)
{
    TempHome home;
    QDir().mkpath(home.path() + QStringLiteral("/home/.config/chromium"));
    EXPECT_TRUE(NativeHostManifests::install(QString()).isEmpty());
    EXPECT_TRUE(NativeHostManifests::install(QStringLiteral("qltpass")).isEmpty());
}

// The neighbour is chosen only if it exists and is executable, and the given path comes back
// otherwise. `main` itself is never created, so its own existence is not a condition.
TEST(NativeHostManifests, NameTheHostBesideTheMainExecutableWhenItIsThere)
{
    TempHome home;
    const QString bin = home.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString main = bin + QStringLiteral("/qltpass");
    EXPECT_EQ(NativeHostManifests::hostExecutablePath(main), main) << "no host: qltpass's own host mode";
    QFile host(bin + QStringLiteral("/qltpass-host"));
    ASSERT_TRUE(host.open(QIODevice::WriteOnly));
    host.close();
    EXPECT_EQ(NativeHostManifests::hostExecutablePath(main), main) << "not executable";
    host.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(NativeHostManifests::hostExecutablePath(main), host.fileName());
}

} // namespace
