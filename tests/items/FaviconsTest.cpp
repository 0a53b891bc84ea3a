/*
 * Tests the site icon cache with a scripted HTTP client, so the addresses asked for can be
 * compared exactly. image() answers from memory or from a file in the folder; otherwise it starts
 * a download, returns nothing for now, and tries the candidate addresses in order until a reply is
 * accepted. An accepted body is written to the folder and raises the version, while a host whose
 * candidates all fail is remembered as failed. The tests call settle() to let pending downloads
 * finish before checking the results.
 */
#include "items/look/Favicons.h"

#include "PaddedPng.h"
#include "platform/files/GroupFolder.h"
#include "support/fakes/MemorySettingsStore.h"
#include "support/fakes/ScriptedHttpClient.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A PNG `width` wide, padded with trailing bytes to `bytes` (decoders stop at the image's end).
const QString kService = QStringLiteral("icons.test");

// The three builders write the expected addresses out by hand, so a change in Favicons::candidates
// shows up as a difference.
QString first(const QString& host)
{
    return QStringLiteral("https://") + host + QStringLiteral("/apple-touch-icon.png");
}
QString second(const QString& host)
{
    return QStringLiteral("https://www.") + host + QStringLiteral("/apple-touch-icon.png");
}
QString third(const QString& host)
{
    return QStringLiteral("https://icons.test/s2/favicons?domain=") + host + QStringLiteral("&sz=128");
}

class FaviconsTest : public ::testing::Test
{
protected:
    // The body runs after icons has been constructed, so this works only because Favicons reads
    // the setting later, when an icon is asked for. SiteIconsOff relies on the same thing.
    FaviconsTest() { settings.registerDefaults({{QStringLiteral("siteIcons"), true}}); }

    // Lets the download tasks run to their end.
    static void settle() { QCoreApplication::processEvents(); }

    // icons must stay last: it is constructed with the members above it, and it must be destroyed
    // before them.
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("favicons"));
    MemorySettingsStore settings;
    ScriptedHttpClient http;
    Favicons icons {http, settings, folder, kService};
};

TEST_F(FaviconsTest, CandidatesInOrder)
{
    EXPECT_EQ(Favicons::candidates(QStringLiteral("naver.com"), kService),
        (QStringList {first(QStringLiteral("naver.com")), second(QStringLiteral("naver.com")),
            third(QStringLiteral("naver.com"))}));
}

TEST_F(FaviconsTest, AcceptanceRule)
{
    struct Case
    {
        int status;
        QByteArray body;
        bool accepted;
    };
    // An icon needs status 200, a decodable picture at least 32 wide, and more than 300 bytes. The
    // maximum size itself is still accepted; one byte more is not.
    const Case cases[] = {
        {200, paddedPng(32, 301), true},
        {200, paddedPng(32, 300), false},
        {200, paddedPng(31, 400), false},
        {200, paddedPng(16, 400), false},
        {404, paddedPng(64, 400), false},
        {200, QByteArray(400, 'x'), false},
        {200, paddedPng(64, SiteIconLoader::kMaximumBytes), true},
        {200, paddedPng(64, SiteIconLoader::kMaximumBytes + 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SiteIconLoader::acceptedIcon({c.status, c.body}).has_value(), c.accepted)
            << c.status << " " << c.body.size();
    }
}

TEST_F(FaviconsTest, FallsBackInOrderWritesTheFileAndCountsTheVersion)
{
    const QString host = QStringLiteral("shop.test");
    // The first reply is too narrow and the second address has no scripted answer, so both are
    // passed over and the third supplies the icon.
    http.answer(first(host), {200, paddedPng(16)});
    http.answer(third(host), {200, paddedPng(64, 500)});
    int signals_ = 0;
    QObject::connect(&icons, &Favicons::versionChanged, [&] { ++signals_; });
    EXPECT_EQ(icons.image(host), std::nullopt);
    settle();
    EXPECT_EQ(http.requested(), (QStringList {first(host), second(host), third(host)}));
    EXPECT_EQ(icons.version(), 1);
    EXPECT_EQ(signals_, 1);
    EXPECT_EQ(icons.state(host), Favicons::State::inMemory);
    // From here on the icon comes from memory, which is why the request count at the end is still
    // 3.
    ASSERT_TRUE(icons.image(host));
    EXPECT_EQ(icons.image(host)->width(), 64);
    QFile file(folder + QStringLiteral("/shop.test.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), paddedPng(64, 500)) << "the body is kept unchanged";
    EXPECT_EQ(http.requested().size(), 3);
}

TEST_F(FaviconsTest, OneDownloadPerHostAndFailuresAreRemembered)
{
    const QString host = QStringLiteral("gone.test");
    // Holding the replies keeps the first request pending, so the second image() call meets a host
    // that is loading and must not start another download.
    http.hold();
    EXPECT_EQ(icons.image(host), std::nullopt);
    EXPECT_EQ(icons.state(host), Favicons::State::loading);
    EXPECT_EQ(icons.image(host), std::nullopt);
    EXPECT_EQ(http.requested().size(), 1);
    http.release();
    settle();
    EXPECT_EQ(icons.state(host), Favicons::State::failed);
    // After the release, the failed first request leads to the other two candidates, which makes
    // three in total.
    EXPECT_EQ(http.requested().size(), 3);
    // Even a file that appears later is not read for a failed host.
    QDir().mkpath(folder);
    // The file holds a good picture, so it would be used if the failed state did not come first.
    QFile file(folder + QStringLiteral("/gone.test.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(paddedPng(64));
    file.close();
    EXPECT_EQ(icons.image(host), std::nullopt);
    EXPECT_EQ(http.requested().size(), 3);
    EXPECT_EQ(icons.version(), 0);
}

TEST_F(FaviconsTest, AStoredFileAnswersWithoutAFetch)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/kept.test.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(paddedPng(40));
    file.close();
    // The icon is returned by the first call, without a wait. The version stays 0 because it
    // counts downloaded icons, not ones read from the folder.
    ASSERT_TRUE(icons.image(QStringLiteral("kept.test")));
    EXPECT_TRUE(http.requested().isEmpty());
    EXPECT_EQ(icons.version(), 0);

    // A file that holds no picture leads to a download.
    QFile broken(folder + QStringLiteral("/broken.test.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    EXPECT_EQ(icons.image(QStringLiteral("broken.test")), std::nullopt);
    ASSERT_FALSE(http.requested().isEmpty());
    EXPECT_EQ(http.requested().first(), first(QStringLiteral("broken.test")));
}

TEST_F(FaviconsTest, SiteIconsOffReadsAndFetchesNothing)
{
    settings.setValue(QStringLiteral("siteIcons"), false);
    EXPECT_EQ(icons.image(QStringLiteral("naver.com")), std::nullopt);
    settle();
    EXPECT_TRUE(http.requested().isEmpty());
    // The host stays unknown rather than failed, so being turned off is not remembered as a
    // failure.
    EXPECT_EQ(icons.state(QStringLiteral("naver.com")), Favicons::State::unknown);
}

TEST_F(FaviconsTest, HostsThatCouldNameAnotherFileAreNeverUsed)
{
    // A file outside the folder that a crafted host would reach.
    QFile outside(dir.filePath(QStringLiteral("secret.png")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(paddedPng(64));
    outside.close();
    // The host becomes part of a file name: "../secret" plus ".png" under the favicons folder
    // would lead to the file written above. Separators, two dots in a row even inside a name, a
    // null character and an empty host are all refused, before either the folder or the network is
    // used.
    for (const QString& host : {QString(), QStringLiteral("../secret"), QStringLiteral("a/b"), QStringLiteral("a\\b"),
             QStringLiteral("a..b"), QStringLiteral("x") + QChar(u'\0') + QStringLiteral("y")}) {
        EXPECT_FALSE(SiteIconLoader::isUsableHost(host)) << host.toStdString();
        EXPECT_EQ(icons.image(host), std::nullopt);
    }
    settle();
    EXPECT_TRUE(http.requested().isEmpty());
    EXPECT_TRUE(SiteIconLoader::isUsableHost(QStringLiteral("naver.com")));
}

TEST(FaviconsFolder, InTheGroupFolderWhereTheBrowserHostReadsIt)
{
    QTemporaryDir dir;
    GroupFolder group(dir.filePath(QStringLiteral("group")));
    // The call also creates the folder, since nothing else here does before the isDir check.
    const QString folder = Favicons::cacheDirectory(group);
    EXPECT_EQ(QDir::cleanPath(folder), QDir::cleanPath(dir.filePath(QStringLiteral("group/Library/Caches/favicons"))));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    MemorySettingsStore standard;
    // Without a stored value the built-in host is used; a stored one replaces it.
    EXPECT_EQ(Favicons::serviceHost(standard), QStringLiteral("www.google.com"));
    standard.setValue(QStringLiteral("faviconServiceHost"), QStringLiteral("icons.example"));
    EXPECT_EQ(Favicons::serviceHost(standard), QStringLiteral("icons.example"));
}

} // namespace
