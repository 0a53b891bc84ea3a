/*
 * Checks where a site's icon comes from: a file in the cache folder first, then the site itself,
 * then the icon service, with a good download written back under the host's name. The loader tests
 * work on a temporary folder and a scripted HTTP client, whose list of requests tells whether the
 * network was asked. Files and answers have to be in place before load is called, since it returns
 * only when the loader's task has finished. Two smaller tests cover the on/off setting and the
 * initial taken from a title or host.
 */
#include "items/look/SiteIconLoader.h"

#include "autofill/chooser/SiteIcon.h"
#include "shared/SharedDefaults.h"
#include "support/fakes/MemorySettingsStore.h"
#include "support/fakes/ScriptedHttpClient.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray png(int width, int height)
{
    // RGB32 ignores the alpha byte, so the random values below still give an opaque picture.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, QRandomGenerator::global()->generate()); // noise: no tiny file
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class SiteIconLoaderTest : public ::testing::Test
{
protected:
    QString folder() const { return dir.filePath(QStringLiteral("group/Library/Caches/favicons")); }

    // Blocks until the coroutine is done, running an event loop meanwhile, so the tests read as
    // plain calls. No value means that no icon was found.
    std::optional<QImage> load(const QString& host)
    {
        auto task = loader.load(host);
        return QCoro::waitFor(std::move(task));
    }

    // The name is joined to the folder unchecked, so a test can also place a file outside it. The
    // folder is made first because QFile::open does not create missing directories.
    void cache(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(folder());
        QFile file(folder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    ScriptedHttpClient client;
    // Must stay below dir and client: members are built in the order of their declaration, and
    // this one takes a reference to client and calls folder(), which reads dir.
    SiteIconLoader loader {client, folder(), QStringLiteral("icons.test"), SiteIconLoader::Sources::siteThenService};
};

// A host that could name a file outside the folder (or none) reads nothing and asks nobody.
TEST_F(SiteIconLoaderTest, UnusableHostsReadNoFileAndFetchNothing)
{
    // Bait: a loader that simply joined the folder, the host and ".png" would find a real picture
    // for "../outside" and for the empty host, and the test would fail.
    cache(QStringLiteral("../outside.png"), png(40, 40));
    cache(QStringLiteral(".png"), png(40, 40));
    for (const QString& host : {QString(), QStringLiteral("/"), QStringLiteral("../outside"), QStringLiteral("a\\b"),
             QStringLiteral("a/b"), QString(QChar(u'\0')), QStringLiteral("shop") + QChar(u'\0') + QStringLiteral("x"),
             QStringLiteral(".."), QStringLiteral("a..b")}) {
        EXPECT_FALSE(load(host)) << host.toStdString();
    }
    EXPECT_TRUE(client.requested().isEmpty());
}

TEST_F(SiteIconLoaderTest, ACachedFileServesUnlessTooLargeOrNoPicture)
{
    const QByteArray good = png(48, 48);
    // Only the service has an answer for these hosts. The site's own address is asked first and
    // yields nothing, which is why each download costs two requests.
    client.answer(QStringLiteral("https://icons.test/s2/favicons?domain=large.test&sz=128"), {200, good});
    client.answer(QStringLiteral("https://icons.test/s2/favicons?domain=broken.test&sz=128"), {200, good});
    // The request counts are running totals, so the order of the rows matters: 0, then 2, then 2
    // more. The large file begins with a valid picture and is padded past the limit, so it is its
    // size that rules it out.
    const struct
    {
        const char* host;
        QByteArray stored;
        int width; // of the icon loaded, 0 for none
        int requests; // asked in all so far
    } cases[] = {
        {"narrow.test", png(16, 16), 16, 0}, // narrow, but cached files are not measured
        {"large.test", png(40, 40) + QByteArray(SiteIconLoader::kMaximumBytes, '\0'), 48, 2},
        {"broken.test", "not a picture", 48, 4},
    };
    for (const auto& c : cases) {
        const QString host = QString::fromLatin1(c.host);
        cache(host + QStringLiteral(".png"), c.stored);
        const auto image = load(host);
        EXPECT_EQ(image ? image->width() : 0, c.width) << c.host;
        EXPECT_EQ(client.requested().size(), c.requests) << c.host;
    }
}

TEST(SiteIconTest, OnlyAStoredFalseTurnsIconsOff)
{
    MemorySettingsStore settings;
    EXPECT_TRUE(SiteIcon::iconsOn(settings)) << "the extension registers no defaults";
    settings.setValue(SharedDefaults::Keys::siteIcons, false);
    EXPECT_FALSE(SiteIcon::iconsOn(settings));
    // QVariant would convert the text "false" to false, so the stored type has to be checked and
    // not just the converted value.
    settings.setValue(SharedDefaults::Keys::siteIcons, u"false"_qs);
    EXPECT_TRUE(SiteIcon::iconsOn(settings));
    settings.setValue(SharedDefaults::Keys::siteIcons, true);
    EXPECT_TRUE(SiteIcon::iconsOn(settings));
}

TEST_F(SiteIconLoaderTest, DownloadsFromTheSecondSourceAndWritesTheFile)
{
    const QByteArray icon = png(48, 48);
    ASSERT_GT(icon.size(), 300);
    // The 404 carries a perfectly good picture, so the status alone must send the loader on to the
    // service.
    client.answer(QStringLiteral("https://new.test/apple-touch-icon.png"), {404, icon});
    client.answer(QStringLiteral("https://icons.test/s2/favicons?domain=new.test&sz=128"), {200, icon});
    const auto image = load(QStringLiteral("new.test"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 48);
    QFile written(folder() + QStringLiteral("/new.test.png"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), icon);
    EXPECT_EQ(client.requested().size(), 2);
    // Nothing is remembered in memory: a fresh load reads the file.
    EXPECT_TRUE(load(QStringLiteral("new.test")));
    EXPECT_EQ(client.requested().size(), 2);
    // Too narrow when freshly downloaded.
    client.answer(QStringLiteral("https://narrow.test/apple-touch-icon.png"), {200, png(16, 40)});
    // The picture is 40 high but only 16 wide, so the width decides. The service has no answer for
    // this host, and the rejected download must not reach the folder, where a cached file would be
    // served without being measured.
    EXPECT_FALSE(load(QStringLiteral("narrow.test")));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/narrow.test.png")));
}

TEST(SiteIconTest, InitialIsTheFirstLetterOrDigit)
{
    EXPECT_EQ(SiteIcon::initial(QString(), QString()), u"•"_qs);
    // Leading blanks and punctuation are skipped and the letter is put in upper case.
    EXPECT_EQ(SiteIcon::initial(u"  (naver)"_qs, u"x.test"_qs), u"N"_qs);
    EXPECT_EQ(SiteIcon::initial(u"--!"_qs, u"x.test"_qs), u"•"_qs); // the host is not consulted then
    // The host steps in when the title is empty.
    EXPECT_EQ(SiteIcon::initial(QString(), u"shop.test"_qs), u"S"_qs);
    EXPECT_EQ(SiteIcon::initial(u"7번가"_qs, QString()), u"7"_qs);
    EXPECT_EQ(SiteIcon::initial(u"네이버"_qs, QString()), u"네"_qs);
}

} // namespace
