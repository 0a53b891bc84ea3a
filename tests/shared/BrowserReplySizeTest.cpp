/*
 * Checks the size of replies end to end: a request is framed, read by NativeMessageStream, passed
 * by NativeMessageLoop to a real BrowserRequestHandler, and the written body is measured and
 * parsed. The fixture first stores eight logins whose sizes lie around the limit, adds one icon
 * file and opens the fill window. A single table test then sends its requests in order through the
 * same handler and store, so what one case writes or locks is still there for the cases after it.
 */
#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/BrowserRequestHandler.h"
#include "shared/browser/NativeMessageLoop.h"
#include "shared/browser/NativeMessageStream.h"
#include "support/BrowserHandlerLayers.h"
#include "support/TempHome.h"
#include "support/clock/VirtualClock.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

// Chromium drops the connection on a reply over 1 MiB. Every action, with stored values or a request
// too large for one reply, still answers within it: rows are cut, an icon is left out, or the reply
// is a short error.
namespace {

using AutofillShared::Entry;

constexpr qsizetype kLimit = NativeMessageStream::kMaxReplyLength;

QString replyIdText(int n)
{
    // Pads n with zeros to the twelve digits of the last UUID group, so 7 ends in 000000000007.
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

Entry sizedEntry(int n, const QString& title, const QString& password, const QString& url)
{
    return Entry {*Json::parseUuid(replyIdText(n)), title, u"user"_qs, password, QString(), {url}, QString(), {}};
}

class BrowserReplySizeTest : public ::testing::Test, protected BrowserHandlerLayers
{
protected:
    // The layers and `handler` are built before this body runs, so the handler sees these logins
    // only because it reads the store when a request comes.
    BrowserReplySizeTest()
    {
        QList<Entry> entries;
        // Six logins of a site whose titles alone come to 1.8 MB.
        for (int n = 1; n <= 6; ++n) {
            // Three of these titles take 900,000 bytes and four take 1,200,000, so at most three
            // rows fit in 1 MiB. The cases below expect one to three.
            entries.append(sizedEntry(n, QString(300'000, u't'), u"pw"_qs, u"big.test"_qs));
        }
        // One login larger than any reply.
        entries.append(sizedEntry(7, u"huge"_qs, QString(2'000'000, u'p'), u"huge.test"_qs));
        // One that fits only without its icon.
        entries.append(sizedEntry(8, u"near"_qs, QString(kLimit - 20'000, u'p'), u"near.test"_qs));
        AutofillShared::saveEntries(group, keychain, entries);
        const QString icons = BrowserRequestHandler::faviconFolder(group.path());
        QDir().mkpath(icons);
        // The 29,999 bytes become 40,000 base64 characters. The login for near.test leaves only
        // 20,000 bytes beside its password, so the icon cannot go along but the other fields can.
        QFile icon(icons + u"near.test.png"_qs);
        // A failed write is reported here, since a missing icon would make the cases that expect
        // it to be left out pass for the wrong reason.
        EXPECT_TRUE(icon.open(QIODevice::WriteOnly) && icon.write(QByteArray(29'999, 'i')) == 29'999);
        shared.setValue(u"macUnlocked"_qs, true);
        // The unlock flag counts only while a main process is alive, so the gate is opened by this
        // time stamp, 60 seconds old.
        shared.setValue(u"extUnlockedAt"_qs, clock.now().unix() - 60);
    }

    // The reply body as the browser host would write it.
    QByteArray serve(const QByteArray& request)
    {
        // Once the input is used up the read callback returns 0, which ends the loop after one
        // request.
        const QByteArray input = NativeMessageStream::frame(request);
        qsizetype at = 0;
        QByteArray output;
        NativeMessageStream stream(
            [&](char* data, qint64 max) {
                const qint64 n = std::min<qint64>(max, input.size() - at);
                std::memcpy(data, input.constData() + at, size_t(n));
                at += n;
                return n;
            },
            [&](const char* data, qint64 length) {
                output.append(data, length);
                return true;
            });
        NativeMessageLoop loop(stream, [&](const Json::Value& r) { return handler.handle(r); });
        EXPECT_EQ(loop.run(), 0);
        // Drops the 4-byte length, leaving the body that the limit applies to. This relies on
        // exactly one reply having been written.
        return output.mid(4);
    }

    BrowserRequestHandler handler {platform};
};

TEST_F(BrowserReplySizeTest, EveryActionAnswersWithinTheBrowsersLimit)
{
    // Longer than a whole reply. Where the reply repeats the host, dropping rows cannot help and
    // the error is expected; a search reply carries no host, so there it is just an empty result.
    const std::string hugeHost = std::string(2'000'000, 'a') + ".test";
    const std::string tooLarge = u"답이 너무 커서 보낼 수 없어요"_qs.toStdString();
    // The inner lambda copies both bounds because it is called long after rows() has returned.
    const auto rows = [](size_t least, size_t most) {
        return [=](const Json::Value& reply) {
            EXPECT_EQ(reply["ok"], true);
            EXPECT_GE(reply["items"].size(), least);
            EXPECT_LE(reply["items"].size(), most);
        };
    };
    const auto error = [&](const Json::Value& reply) {
        EXPECT_EQ(reply, (Json::Value {{"ok", false}, {"error", tooLarge}}));
    };
    // The password must come back at full length: the icon is given up, stored values are not
    // shortened.
    const auto itemWithoutIcon = [](const Json::Value& reply) {
        EXPECT_EQ(reply["ok"], true);
        EXPECT_EQ(reply["item"]["id"], Json::str(replyIdText(8)));
        EXPECT_EQ(reply["item"]["password"].get<std::string>().size(), size_t(kLimit - 20'000));
        EXPECT_EQ(reply["item"]["icon"], "");
    };
    const auto small = [](bool ok) { return [=](const Json::Value& reply) { EXPECT_EQ(reply["ok"], ok); }; };

    struct Case
    {
        Json::Value request;
        std::function<void(const Json::Value&)> expect;
    };
    // Order matters: "lock" shuts the fill window, so a case needing an open gate must stand
    // before it. A login too large for a reply gives an empty list under "list", where rows can be
    // cut, but an error under "get" and "auto", whose single item cannot.
    const std::vector<Case> cases {
        {{{"action", "peek"}, {"url", "big.test"}}, rows(1, 3)},
        {{{"action", "peek"}, {"url", hugeHost}}, error},
        {{{"action", "list"}, {"url", "big.test"}}, rows(1, 3)},
        {{{"action", "list"}, {"url", "huge.test"}}, rows(0, 0)},
        {{{"action", "list"}, {"url", hugeHost}}, error},
        {{{"action", "search"}, {"q", ""}}, rows(1, 3)},
        {{{"action", "search"}, {"q", hugeHost}}, rows(0, 0)},
        {{{"action", "get"}, {"id", Json::str(replyIdText(7))}}, error},
        {{{"action", "get"}, {"id", Json::str(replyIdText(8))}}, itemWithoutIcon},
        {{{"action", "get"}, {"id", Json::str(replyIdText(1))}, {"url", hugeHost}}, small(true)},
        {{{"action", "auto"}, {"url", "huge.test"}}, error},
        {{{"action", "auto"}, {"url", "near.test"}}, itemWithoutIcon},
        {{{"action", "check"}, {"host", hugeHost}, {"username", hugeHost}, {"password", "x"}}, small(true)},
        {{{"action", "save"}, {"host", "new.test"}, {"username", "u"}, {"password", hugeHost}}, small(true)},
        {{{"action", "lock"}}, small(true)},
        {{{"action", hugeHost}}, small(false)},
    };
    for (const Case& c : cases) {
        // One action name is two million characters long, so both the name and the request text
        // are shortened for the failure message.
        const std::string action = c.request["action"].get<std::string>().substr(0, 8);
        SCOPED_TRACE(action + " " + Json::dump(c.request).left(80).toStdString());
        const QByteArray body = serve(Json::dump(c.request));
        EXPECT_LE(body.size(), kLimit);
        const auto reply = Json::parse(body);
        // A body cut off in the middle of its text would meet the limit but fail to parse.
        ASSERT_TRUE(reply);
        c.expect(*reply);
    }
}

} // namespace
