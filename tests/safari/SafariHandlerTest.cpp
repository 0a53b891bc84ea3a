/*
 * Starts the real executables with framed requests on standard input and compares the framed
 * replies from standard output. expectSameReplies sends each request to the app's host mode, the
 * separate host and the Safari handler, and expects equal bodies once the message envelope is
 * taken into account. The fixture fills a temporary home with two entries and an icon, which the
 * child processes read from disk. Whether the replies are those of an unlocked app depends on what
 * a test stores and holds before it starts them.
 */
#include "platform/RealPlatform.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/NativeMessageStream.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

// qltpass-safari answers the same requests as the browser host, byte for byte, inside the envelope.
namespace {

const QString kSafari = QStringLiteral(QLT_BINARY_DIR "/src/safari/qltpass-safari");

// Runs the program once, feeds it the whole input and returns the body of each reply in order. It
// reports problems with EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<QByteArray> exchange(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these two variables the child finds no display, so it has to answer without one.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    // The end of input tells the program that no more messages follow, so it can exit and
    // waitForFinished can return.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30'000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
    const QByteArray output = process.readAllStandardOutput();
    std::vector<QByteArray> bodies;
    // Each reply is a 4-byte length in native byte order, then the body. A 5-byte body makes 9
    // bytes: the first turn reads 4 to 8 and moves at from 0 to 9, which ends the loop. The length
    // is copied with memcpy because at need not be aligned.
    for (qsizetype at = 0; at + 4 <= output.size();) {
        quint32 length = 0;
        std::memcpy(&length, output.constData() + at, 4);
        bodies.push_back(output.mid(at + 4, length));
        at += 4 + qsizetype(length);
    }
    return bodies;
}

// Each request through the executables, one process per request as Chromium starts them.
void expectSameReplies(const std::vector<QByteArray>& requests)
{
    for (const QByteArray& request : requests) {
        // Chromium passes the origin of the calling extension as the first argument; the Safari
        // handler gets none.
        const auto host = exchange(kQltpass, {QStringLiteral("chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/")},
            NativeMessageStream::frame(request));
        const auto safari = exchange(kSafari, {}, NativeMessageStream::frame("{\"message\":" + request + "}"));
        // The host the manifests name answers the same as qltpass's own host mode.
        const auto qtCoreHost
            = exchange(kQltpassHost, {QStringLiteral("chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/")},
                NativeMessageStream::frame(request));
        EXPECT_EQ(qtCoreHost, host) << request.toStdString();
        // These two stop the helper before host[0] or safari[0] could index an empty vector.
        ASSERT_EQ(host.size(), 1u) << request.toStdString();
        ASSERT_EQ(safari.size(), 1u) << request.toStdString();
        EXPECT_EQ(safari[0], "{\"message\":" + host[0] + "}") << request.toStdString();
    }
}

class SafariHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The entries are saved under the shared access group before a child starts, since the
        // processes share nothing with the test but its files.
        keychain = std::make_unique<FileKeychain>(QString::fromLatin1(RealPlatform::kSharedAccessGroup));
        AutofillShared::saveEntries(group, *keychain,
            {AutofillShared::Entry {*Json::parseUuid(u"00000000-0000-0000-0000-0000000000A1"_qs), u"가게"_qs, u"ann"_qs,
                 u"pw"_qs, QString(), {u"https://shop.test/"_qs}, u"공용"_qs, {}},
                AutofillShared::Entry {*Json::parseUuid(u"00000000-0000-0000-0000-0000000000A2"_qs), u"메일"_qs,
                    QString(), u"pw2"_qs, QString(), {u"mail.shop.test"_qs}, QString(), {}}});
        // An icon for shop.test alone; mail.shop.test has none in this folder. The bytes are
        // filler, as the replies are compared with each other and not with a picture.
        const QString icons = group.path() + u"/Library/Caches/favicons"_qs;
        QDir().mkpath(icons);
        QFile icon(icons + u"/shop.test.png"_qs);
        ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
        icon.write(QByteArray(500, '\x89'));
    }

    // Declared first, so it is built before the group folder and the keychain and outlives both.
    TempHome home;
    GroupFolder group;
    std::unique_ptr<FileKeychain> keychain;
};

// Neither the macUnlocked flag nor the main process lock is set here, in contrast to the next
// test.
TEST_F(SafariHandlerTest, RepliesEqualTheHostsWhileLocked)
{
    expectSameReplies({R"({"action":"list","url":"shop.test"})", R"({"action":"lock"})", "{}",
        R"({"action":"peek","url":"https://www.shop.test/a"})",
        R"({"action":"check","host":"shop.test","username":"ann","password":"new"})",
        R"({"action":"auto","url":"shop.test"})"});
}

TEST_F(SafariHandlerTest, RepliesEqualTheHostsWhenUnlocked)
{
    // The store is a temporary, gone at the end of this statement and before a child opens the
    // same file. The lock below is a named local, so it is held while every request runs.
    SqliteSettingsStore(group.sharedDefaultsFile()).setValue(u"macUnlocked"_qs, true);
    const MainProcessLock mainProcess(group);
    // The requests include an id in upper and lower case, a host with and without www, a save with
    // an empty host, an unknown action and an empty object.
    expectSameReplies({R"({"action":"list","url":"https://www.shop.test/login"})", R"({"action":"search","q":"메"})",
        R"({"action":"search"})", R"({"action":"get","id":"00000000-0000-0000-0000-0000000000A1","url":"shop.test"})",
        R"({"action":"get","id":"00000000-0000-0000-0000-0000000000a1"})", R"({"action":"auto","url":"shop.test"})",
        R"({"action":"peek","url":"mail.shop.test"})",
        R"({"action":"check","host":"shop.test","username":"ann","password":"pw"})",
        R"({"action":"save","host":"","password":"x"})", R"({"action":"nope"})", "{}"});
}

TEST_F(SafariHandlerTest, MessageOutsideTheEnvelopeOrNotAnObjectIsTheEmptyRequest)
{
    // Unlocked on purpose: a handler that accepted one of these bodies as a list request would
    // have entries to return instead of the error.
    SqliteSettingsStore(group.sharedDefaultsFile()).setValue(u"macUnlocked"_qs, true);
    const MainProcessLock mainProcess(group);
    const QByteArray unknown = R"({"message":{"ok":false,"error":"모르는 요청"}})";
    for (const char* body : {R"({"message":"list"})", R"({"message":[{"action":"list"}]})",
             R"({"action":"list","url":"shop.test"})", "[]"}) {
        // Comparing with a vector of one element also checks that exactly one reply came back.
        EXPECT_EQ(exchange(kSafari, {}, NativeMessageStream::frame(body)), std::vector<QByteArray> {unknown}) << body;
    }
    // Several messages in one run, each answered in order.
    const auto replies = exchange(kSafari, {},
        NativeMessageStream::frame(R"({"message":{"action":"lock"}})")
            + NativeMessageStream::frame(R"({"message":{"action":"x"}})"));
    // The handler goes on after the first message, and an unknown action gets the same error as
    // the empty request.
    EXPECT_EQ(replies, (std::vector<QByteArray> {R"({"message":{"ok":true}})", unknown}));
    EXPECT_FALSE(SqliteSettingsStore(group.sharedDefaultsFile()).contains(u"lockDefaultOff1"_qs))
        << "only the main executable registers the settings defaults";
}

} // namespace
