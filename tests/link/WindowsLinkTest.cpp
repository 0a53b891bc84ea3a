/*
 * Tests when the link uploads and polls, using a virtual clock that moves only when a test
 * advances it. Starting the link schedules a launch upload and a repeating poll; each change of
 * the store's items replaces the waiting upload with one ten seconds later, and an upload is
 * followed by a poll of its own. The fixture notes the clock time of each request, so tests
 * compare exact seconds. Other tests cover setting the password, unlinking and destroying the
 * link, after which no sleep may remain.
 */
#include "link/WindowsLink.h"

#include "LinkFixture.h"
#include "link/WindowsInbox.h"
#include "support/clock/SleepCountingClock.h"

#include <QCoreApplication>
#include <memory>
#include <optional>

namespace {

// Starts with one item and a code and keys in place, so uploads are not held back unless a test
// removes something. The link is built but not started, which lets tests prepare state first.
class WindowsLinkTest : public LinkFixture
{
public:
    WindowsLinkTest()
    {
        store.setItems({item(QStringLiteral("메일"), home)});
        server.setHandler([this](const FakeRelayServer::Request& request) {
            // Noted when the request arrives at the server. Virtual time stands still while the
            // network works, so these values are exact.
            times[request.operation()].append(clock.now().unix() - start.unix());
            return FakeRelayServer::Reply {200, request.operation() == QLatin1String("inbox") ? "[]" : ""};
        });
    }

    // Lets the work that the last advance resumed reach the relay and finish.
    void settle(const QString& operation, int count)
    {
        ASSERT_TRUE(until([&] { return times.value(operation).size() >= count; })) << operation.toStdString();
        // The server notes a request before the client has seen the reply, so the count alone is
        // too early: advancing the clock now could overtake work still in progress.
        ASSERT_TRUE(until([&] { return !inbox.polling() && !relay.uploadingWindowsFiles(); }));
        QCoreApplication::processEvents();
    }

    const Date start = clock.now();
    QHash<QString, QList<double>> times; // seconds after the start, per operation
    WindowsInbox inbox {store, keys, relay};
    WindowsLink link {store, keys, keychain, defaults, relay, inbox, clock};
};

// The upload at 4 seconds brings its own poll, while the regular poll counts from the start of the
// link and not from that upload. So polls come at 4, at 4 + 296 = 300 and at 600 seconds, and the
// unchanged store causes no second upload.
TEST_F(WindowsLinkTest, UploadsFourSecondsAfterLaunchThenPollsAndPollsEveryFiveMinutes)
{
    link.startWindowsLink();
    clock.advanceSeconds(3.9);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    clock.advanceSeconds(0.1);
    settle(QStringLiteral("inbox"), 1);
    EXPECT_EQ(times.value(QStringLiteral("snap")), QList<double> {4.0});
    EXPECT_EQ(times.value(QStringLiteral("inbox")), QList<double> {4.0});

    clock.advanceSeconds(296);
    settle(QStringLiteral("inbox"), 2);
    clock.advanceSeconds(300);
    settle(QStringLiteral("inbox"), 3);
    EXPECT_EQ(times.value(QStringLiteral("inbox")), (QList<double> {4.0, 300.0, 600.0}));
    EXPECT_EQ(times.value(QStringLiteral("snap")).size(), 1);
}

// Each change restarts the ten-second wait. The first, at second 1, displaces the launch upload
// due at 4, and the last comes at second 10, so nothing may go out at 19.9 and one upload goes out
// at 20.
TEST_F(WindowsLinkTest, TenChangesOneSecondApartUploadOnceTenSecondsAfterTheLast)
{
    link.startWindowsLink();
    for (int i = 0; i < 10; ++i) {
        clock.advanceSeconds(1);
        store.setItems(store.items()); // an assignment that changes nothing counts too
    }
    clock.advanceSeconds(9.9);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    clock.advanceSeconds(0.1);
    settle(QStringLiteral("inbox"), 1);
    // Leaves time for any displaced upload that was still waiting to show itself.
    clock.advanceSeconds(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(times.value(QStringLiteral("snap")), QList<double> {20.0});
}

TEST_F(WindowsLinkTest, AChangeSoonAfterLaunchReplacesTheLaunchUpload)
{
    link.startWindowsLink();
    clock.advanceSeconds(3);
    store.setItems(store.items());
    clock.advanceSeconds(10);
    settle(QStringLiteral("inbox"), 1);
    // The change at second 3 moves the upload to 3 + 10 = 13, and the launch time of 4 no longer
    // counts.
    EXPECT_EQ(times.value(QStringLiteral("snap")), QList<double> {13.0});
}

// Without a code the launch and the change must not even schedule an upload. The poll does keep
// its rhythm, so it can begin to work once a code is set.
TEST_F(WindowsLinkTest, NothingIsScheduledWithoutACode)
{
    keychain.items().remove(WindowsKeyStore::codeAccount);
    link.startWindowsLink();
    store.setItems(store.items());
    EXPECT_EQ(link.scheduledUploads(), 0);
    EXPECT_EQ(clock.sleeping(), 1); // the five-minute poll only
    clock.advanceSeconds(300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty()); // the poll ends at its gate
}

// Emptying the items on locking is a change like any other, so an upload is scheduled; the gate at
// sending time is what stops it. Otherwise an empty list could replace the good snapshot on the
// relay.
TEST_F(WindowsLinkTest, LockingSchedulesAnUploadThatSendsNothing)
{
    link.startWindowsLink();
    store.m_locked = true;
    store.setItems({});
    // This counts the schedulings so far, the launch and the change, including the one that was
    // replaced.
    EXPECT_EQ(link.scheduledUploads(), 2);
    clock.advanceSeconds(10);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

// New keys make everything sent before unreadable to the other side. The list of sent files and
// the last upload date are therefore cleared, and a fresh upload follows after half a second,
// sealed with the new keys.
TEST_F(WindowsLinkTest, SettingThePasswordStoresNewKeysAndTheCodeAndUploadsHalfASecondLater)
{
    defaults.setValue(WindowsRelay::doneFilesKey, QStringList {"A"});
    defaults.setValue(WindowsRelay::lastSentKey, 1'700'000'000.0);
    EXPECT_TRUE(QCoro::waitFor(
        link.setWindowsPassword(QStringLiteral("새 비밀번호 1234"), QStringLiteral(" \u00A0abc-12\u3000\t"))));
    EXPECT_NE(keys.windowsKeys(), linkKeys());
    EXPECT_EQ(keychain.items().value(WindowsKeyStore::codeAccount), QByteArray("ABC-12"));
    EXPECT_FALSE(defaults.value(WindowsRelay::doneFilesKey));
    EXPECT_FALSE(defaults.value(WindowsRelay::lastSentKey));
    clock.advanceSeconds(0.5);
    settle(QStringLiteral("inbox"), 1);
    EXPECT_EQ(times.value(QStringLiteral("snap")), QList<double> {0.5});
    const auto snap = server.requests(QStringLiteral("snap"));
    EXPECT_EQ(snap[0].item(QStringLiteral("c")), QStringLiteral("ABC-12"));
    EXPECT_TRUE(LockedBlob::open(*keys.windowsKeys(), snap[0].body));

    // An empty code argument means the stored code is to be kept.
    EXPECT_TRUE(QCoro::waitFor(link.setWindowsPassword(QStringLiteral("또 다른 비밀번호"), QString())));
    EXPECT_EQ(keychain.items().value(WindowsKeyStore::codeAccount), QByteArray("ABC-12"));
    // Blanks alone store an empty code, which reads as none: the update code stands in, or nothing.
    EXPECT_TRUE(
        QCoro::waitFor(link.setWindowsPassword(QStringLiteral("또 다른 비밀번호"), QStringLiteral(" \u3000\t "))));
    EXPECT_EQ(keychain.items().value(WindowsKeyStore::codeAccount), QByteArray(""));
    // The value lookup above also yields an empty array for a missing entry, so this line is what
    // proves that an empty code was really stored.
    EXPECT_TRUE(keychain.items().contains(WindowsKeyStore::codeAccount));
    EXPECT_EQ(keys.connectionCode(), QString());
    EXPECT_FALSE(keys.windowsLinkReady());
    defaults.setValue(WindowsKeyStore::updateCodeKey, QStringLiteral(" qlt-Up "));
    // The update code is trimmed but keeps its case, unlike a code typed with the password, which
    // is stored in upper case.
    EXPECT_EQ(keys.connectionCode(), QStringLiteral("qlt-Up"));
}

// Removing the key record is enough to end the link. The code stays for linking again, and a later
// request to schedule an upload has no effect.
TEST_F(WindowsLinkTest, UnlinkingForgetsTheKeysAndDateButKeepsCodeAndSentFiles)
{
    defaults.setValue(WindowsRelay::doneFilesKey, QStringList {"A"});
    defaults.setValue(WindowsRelay::lastSentKey, 1'700'000'000.0);
    link.unlinkWindows();
    EXPECT_FALSE(keys.windowsKeys());
    EXPECT_FALSE(keys.windowsLinkReady());
    EXPECT_EQ(keys.connectionCode(), QStringLiteral("ABC+1&2"));
    EXPECT_FALSE(defaults.value(WindowsRelay::lastSentKey));
    EXPECT_TRUE(defaults.value(WindowsRelay::doneFilesKey));
    link.scheduleWindowsUpload(0.5);
    EXPECT_EQ(link.scheduledUploads(), 0);
}

// Replacing an upload must end the sleep of the old one at once and not merely ignore it when it
// wakes. Five changes in a row still leave two sleeps.
TEST_F(WindowsLinkTest, AReplacedUploadStopsSleepingAtOnce)
{
    link.startWindowsLink();
    EXPECT_EQ(clock.sleeping(), 2); // the poll and the launch upload
    for (int i = 0; i < 5; ++i) {
        store.setItems(store.items());
    }
    EXPECT_EQ(clock.sleeping(), 2) << "the replaced uploads left sleeps behind";
}

// Uses a link of its own that can be destroyed in the middle of the test. The fixture's link is
// never started, so the sleeps counted here belong to this one alone.
TEST_F(WindowsLinkTest, AGoneLinkLeavesNoSleepAndSendsNothingMore)
{
    std::optional<WindowsLink> going(std::in_place, store, keys, keychain, defaults, relay, inbox, clock);
    going->startWindowsLink();
    clock.advanceSeconds(4);
    settle(QStringLiteral("inbox"), 1);
    clock.advanceSeconds(296);
    settle(QStringLiteral("inbox"), 2);
    EXPECT_EQ(times.value(QStringLiteral("inbox")), (QList<double> {4.0, 300.0}));
    store.setItems(store.items()); // an upload ten seconds out, next to the next poll
    // One sleep is the poll due at 600 seconds, the other the upload due at 310.
    EXPECT_EQ(clock.sleeping(), 2);

    going.reset();
    EXPECT_EQ(clock.sleeping(), 0);
    // The store outlives the link, so a change now must not call into the destroyed object.
    store.setItems(store.items());
    // Passes the times of the cancelled upload and of three more polls.
    clock.advanceSeconds(900);
    QCoreApplication::processEvents();
    EXPECT_EQ(times.value(QStringLiteral("inbox")).size(), 2);
    EXPECT_EQ(times.value(QStringLiteral("snap")).size(), 1);
}

// On the real clock nothing would wake these sleeps for minutes: the link ends them as it goes, and
// under the leak checker nothing of them stays.
TEST_F(WindowsLinkTest, AGoneLinkEndsItsSleepsOnTheSystemClock)
{
    SystemClock system;
    SleepCountingClock counting(system);
    auto going = std::make_unique<WindowsLink>(store, keys, keychain, defaults, relay, inbox, counting);
    going->startWindowsLink();
    store.setItems(store.items());
    // The poll and the upload; the launch upload has already been replaced and its sleep ended.
    EXPECT_EQ(counting.unended(), 2);
    going.reset();
    EXPECT_EQ(counting.unended(), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Trimming covers Unicode spaces and tabs but stops at a line break, and spaces inside the code
// stay. Input made of spaces alone becomes an empty code.
TEST(WindowsConnectionCode, TrimsEverySpaceButLineBreaksAndUpperCases)
{
    const struct
    {
        QString typed;
        QString stored;
    } cases[] = {
        {QStringLiteral("  ab-12\t"), QStringLiteral("AB-12")},
        {QStringLiteral("\u00A0ab 12\u3000"), QStringLiteral("AB 12")},
        {QStringLiteral("\u2003\u202F"), QString()},
        {QStringLiteral("\nab\n"), QStringLiteral("\nAB\n")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsLink::normalizedConnectionCode(c.typed), c.stored);
    }
}

TEST_F(WindowsLinkTest, APastedUpdateCodeLosesTheUnicodeSpacesAroundIt)
{
    keychain.items().remove(WindowsKeyStore::codeAccount);
    defaults.setValue(WindowsKeyStore::updateCodeKey, QStringLiteral("\u3000qlt-Abc\u00A0 "));
    EXPECT_EQ(keys.connectionCode(), QStringLiteral("qlt-Abc"));
    defaults.setValue(WindowsKeyStore::updateCodeKey, QStringLiteral("\u00A0\u3000"));
    // An update code of nothing but spaces trims to empty and so counts as no code, even with
    // valid keys stored.
    EXPECT_FALSE(keys.windowsLinkReady());
}

} // namespace
