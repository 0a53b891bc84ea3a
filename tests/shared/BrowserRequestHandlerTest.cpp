/*
 * Tests BrowserRequestHandler directly with JSON requests, without the framing around them. The
 * fixture takes a settings store, keychain, group folder, virtual clock and scripted prompt from
 * BrowserHandlerLayers; helpers publish logins, open the fill window and write icon files, and the
 * tests inspect the reply as well as what was left in the shared stores. Requests that read
 * passwords for the user must pass the unlock gate first, by a live main process, a recent unlock
 * or a prompt. The sections follow that path: the gate, reading, filling on load, saving, and last
 * icons and the size of replies.
 */
#include "shared/browser/BrowserRequestHandler.h"

#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/browser/AutofillShared.h"
#include "support/BrowserHandlerLayers.h"
#include "support/TempHome.h"
#include "support/clock/VirtualClock.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using AutofillShared::Entry;
using AutofillShared::NewLogin;
using Result = DeviceOwnerAuth::Result;

// RFC 6238's SHA-1 secret "12345678901234567890"; at 1111111109 s after 1970 its 6-digit code is 081804.
const QString kTotpSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

// The number is written in decimal digits although a UUID is hexadecimal, so 10 ends in "10" and
// not in "0a". The text has 36 characters, and for n below 10 the last one is n itself.
QString idText(int n)
{
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Titles are "T" and the number, so an expected order can be read from titles alone. Left-out
// arguments give a login without a code secret or an owner.
Entry entry(int n, const QString& username, const QString& password, const QStringList& urls,
    const QString& totp = QString(), const QString& owner = QString())
{
    return Entry {*Json::parseUuid(idText(n)), QStringLiteral("T%1").arg(n), username, password, totp, urls, owner, {}};
}

// The text must be valid JSON, as the parse result is used without a check.
Json::Value json(const char* text)
{
    return *Json::parse(QByteArray(text));
}

class BrowserRequestHandlerTest : public ::testing::Test, protected BrowserHandlerLayers
{
protected:
    // Parses the text first. With the other overload alone, a literal would turn into a JSON
    // string instead of an object.
    Json::Value ask(const char* request) { return handler.handle(json(request)); }
    Json::Value ask(const Json::Value& request) { return handler.handle(request); }

    // Replaces the whole published list, so a test may call it again without earlier logins
    // staying behind.
    void publish(const QList<Entry>& entries) { AutofillShared::saveEntries(group, keychain, entries); }
    QList<Entry> published() const { return AutofillShared::loadEntries(group, keychain); }
    QList<NewLogin> queued() const { return AutofillShared::loadNewLogins(group, keychain); }
    // Writes the time stamp that a granted prompt would leave, 60 seconds in the past, so that no
    // prompt is needed.
    void openFillWindow() { shared.setValue(QStringLiteral("extUnlockedAt"), clock.now().unix() - 60); }

    // An icon file of `size` bytes for `host`; returns the data URL the protocol must send for it.
    QString writeIcon(const QString& host, qsizetype size, char fill = 'p')
    {
        // The folder text already ends with a separator, so the host can be appended directly.
        const QString folder = BrowserRequestHandler::faviconFolder(group.path());
        QDir().mkpath(folder);
        QFile file(folder + host + QStringLiteral(".png"));
        const QByteArray bytes(size, fill);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == size);
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    }

    // Built once for each test, before anything is published, so every request has to read the
    // stores anew.
    BrowserRequestHandler handler {platform};
};

// --- the unlock gate ---

TEST_F(BrowserRequestHandlerTest, GateOpensByFillWindowOrPrompt)
{
    // A fixed time lets the rows below place an unlock exactly one second on either side of the
    // window's end.
    clock.set(Date::fromUnix(1'800'000'000));
    shared.setValue(QStringLiteral("autoLockMinutes"), -1); // a day
    publish({entry(1, "ann", "pw", {"shop.test"})});
    struct Case
    {
        const char* name {};
        std::optional<bool> macUnlocked;
        bool mainProcessAlive {}; // holds the main-process lock
        // No value means the setting is absent, which is a different state from an old time stamp.
        std::optional<double> unlockedSecondsAgo;
        bool promptAvailable {};
        Result answer {};
        bool answered {};
        int prompts {};
    };
    // The unlocked flag counts only together with the main-process lock; left alone, it leads to a
    // prompt. The window of 86,400 seconds excludes its end: an age of 86,399 needs no prompt,
    // 86,400 does. In the last row the scripted answer is a success but no prompt can be shown, so
    // the request stays locked and nothing is counted.
    const Case cases[] = {
        {"main application unlocked", true, true, std::nullopt, true, Result::failure, true, 0},
        {"flag left by a dead main process, prompt refused", true, false, std::nullopt, true, Result::failure, false,
            1},
        {"flag left by a dead main process, fill window open", true, false, 60, true, Result::failure, true, 0},
        {"fill window open", false, false, 86'399, true, Result::failure, true, 0},
        {"fill window just closed, prompt granted", false, false, 86'400, true, Result::success, true, 1},
        {"never unlocked, prompt granted", std::nullopt, false, std::nullopt, true, Result::success, true, 1},
        {"never unlocked, prompt refused", std::nullopt, false, std::nullopt, true, Result::failure, false, 1},
        {"never unlocked, prompt cancelled", false, false, std::nullopt, true, Result::cancel, false, 1},
        {"no way to ask", false, false, std::nullopt, false, Result::success, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A granted prompt in an earlier row has written the time stamp, which would open the gate
        // for the next row.
        shared.remove(QStringLiteral("macUnlocked"));
        shared.remove(QStringLiteral("extUnlockedAt"));
        if (c.macUnlocked) {
            shared.setValue(QStringLiteral("macUnlocked"), *c.macUnlocked);
        }
        if (c.unlockedSecondsAgo) {
            shared.setValue(QStringLiteral("extUnlockedAt"), clock.now().unix() - *c.unlockedSecondsAgo);
        }
        // Holds the lock until the end of this pass, so a row with a dead main process does not
        // find it taken by the row before.
        std::optional<MainProcessLock> mainProcess;
        if (c.mainProcessAlive) {
            mainProcess.emplace(group);
        }
        // Declared before the platform and handler that use it, and new for each row, so prompts()
        // starts at zero. All other layers are those of the fixture.
        ScriptedDeviceOwnerAuth scripted(c.answer);
        scripted.setAvailable(c.promptAvailable);
        Platform p {clock, standard, shared, privateKeychain, keychain, group, folders, scripted};
        BrowserRequestHandler h(p);
        const Json::Value reply = h.handle(json(R"({"action":"list","url":"shop.test"})"));
        EXPECT_EQ(scripted.prompts(), c.prompts);
        if (c.answered) {
            EXPECT_EQ(reply["ok"], true);
            EXPECT_EQ(reply["items"].size(), 1u);
        } else {
            EXPECT_EQ(Json::dump(reply), R"({"ok":false,"locked":true})");
        }
        // Rows without a prompt are left out because there the time stamp is whatever the row
        // itself stored.
        if (c.prompts > 0) {
            EXPECT_EQ(scripted.reasons(), QStringList {QStringLiteral("브라우저에서 비밀번호 채우기")});
            // A granted prompt opens the fill window for every process; a refused one leaves it shut.
            EXPECT_EQ(shared.contains(QStringLiteral("extUnlockedAt")), c.answer == Result::success);
            if (c.answer == Result::success) {
                EXPECT_EQ(shared.doubleValue(QStringLiteral("extUnlockedAt")), clock.now().unix());
            }
        }
    }
}

TEST_F(BrowserRequestHandlerTest, ActionsWithoutGateNeverPromptWhileLocked)
{
    // A prompt would be granted here, so a mistaken one would not show as a locked reply; the
    // count of prompts below is what reveals it.
    auth.setAnswer(Result::success);
    publish({entry(1, "ann", "pw", {"shop.test"})});
    for (const char* request : {R"({"action":"peek","url":"shop.test"})",
             R"({"action":"check","host":"shop.test","username":"ann","password":"pw"})",
             R"({"action":"save","host":"shop.test","username":"bo","password":"x"})",
             R"({"action":"auto","url":"shop.test"})"}) {
        const Json::Value reply = ask(request);
        EXPECT_FALSE(reply.contains("locked")) << request;
    }
    EXPECT_EQ(auth.prompts(), 0);
    // The reply is a plain refusal without "locked", as a page that is merely loading should not
    // make the browser ask for an unlock.
    EXPECT_EQ(Json::dump(ask(R"({"action":"auto","url":"shop.test"})")), R"({"ok":false})") << "auto never prompts";
}

TEST_F(BrowserRequestHandlerTest, UnknownOrMissingActionPassesTheGateFirst)
{
    // A missing action, one that is not a string, a known one in the wrong case and an unknown
    // one. All are treated alike, since action names are compared exactly.
    for (const char* request : {"{}", R"({"action":5})", R"({"action":"PEEK"})", R"({"action":"delete"})"}) {
        // The granted prompt for the previous request opened the window, which would let this one
        // through without asking.
        shared.remove(QStringLiteral("extUnlockedAt"));
        auth.setAnswer(Result::failure);
        EXPECT_EQ(Json::dump(ask(request)), R"({"ok":false,"locked":true})") << request;
        auth.setAnswer(Result::success);
        shared.remove(QStringLiteral("extUnlockedAt"));
        EXPECT_EQ(Json::dump(ask(request)), R"({"ok":false,"error":"모르는 요청"})") << request;
    }
    // Four requests, each asked once with a refusal and once with a grant.
    EXPECT_EQ(auth.prompts(), 8);
    // The last grant is still in force, so an array gets past the gate and is then answered like
    // an object without an action.
    EXPECT_EQ(Json::dump(handler.handle(json("[1]"))), R"({"ok":false,"error":"모르는 요청"})") << "window open now";
}

// A prompt that fails (its window, PAM, the prompt process) ends the wait like a refusal; the next
// request asks again.
TEST_F(BrowserRequestHandlerTest, APromptThatThrowsIsARefusalAndTheNextRequestAsksAgain)
{
    publish({entry(1, "ann", "pw", {"shop.test"})});
    // The scripted answer is a success, so the locked reply below can come only from the
    // exception.
    auth.setAnswer(Result::success);
    auth.setThrows(true);
    EXPECT_EQ(Json::dump(ask(R"({"action":"list","url":"shop.test"})")), R"({"ok":false,"locked":true})");
    EXPECT_EQ(auth.prompts(), 1);
    // The failed prompt must also be closed, not just counted, or it would still be open when the
    // next request asks.
    EXPECT_EQ(auth.openPrompts(), 0);
    EXPECT_FALSE(shared.contains(QStringLiteral("extUnlockedAt")));
    auth.setThrows(false);
    const Json::Value reply = ask(R"({"action":"list","url":"shop.test"})");
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(auth.prompts(), 2);
}

TEST_F(BrowserRequestHandlerTest, LockPromptsWhenLockedThenClosesTheWindow)
{
    auth.setAnswer(Result::success);
    EXPECT_EQ(Json::dump(ask(R"({"action":"lock"})")), R"({"ok":true})");
    EXPECT_EQ(auth.prompts(), 1);
    // The grant stores the time stamp and the action then removes it, so the key is gone although
    // the prompt succeeded.
    EXPECT_FALSE(shared.contains(QStringLiteral("extUnlockedAt")));
}

// --- reading ---

TEST_F(BrowserRequestHandlerTest, ListRepliesWithFullRowsOfMatchingLogins)
{
    openFillWindow();
    // Turns "submit" off in the rows; without the setting it would be true.
    shared.setValue(QStringLiteral("autoSubmit"), false);
    const QString icon = writeIcon(QStringLiteral("shop.test"), 5);
    publish({
        entry(1, "ann", "pw1", {"https://www.Shop.test/login", "other.test"}, kTotpSecret, QStringLiteral("공용")),
        entry(2, "bo", "", {"shop.test"}), // no password: never offered
        entry(3, "", "pw3", {"login.shop.test"}),
        entry(4, "cy", "pw4", {"elsewhere.test"}),
    });
    const Json::Value reply = ask(R"({"action":"list","url":"https://m.shop.test/a?b=c"})");
    const QByteArray expected = QByteArray(R"({"ok":true,"host":"m.shop.test","items":[)")
        + R"({"id":"00000000-0000-0000-0000-000000000001","title":"T1","username":"ann","password":"pw1",)"
        + R"("code":"081804","host":"shop.test","owner":"공용","icon":")" + icon.toLatin1() + R"(","submit":false},)"
        + R"({"id":"00000000-0000-0000-0000-000000000003","title":"T3","username":"","password":"pw3",)"
        + R"("code":"","host":"login.shop.test","owner":"","icon":"","submit":false}]})";
    // Comparing the text instead of the parsed value also fixes the order of the keys and the
    // unescaped Korean owner. The code 081804 depends on the virtual clock, so moving the clock
    // breaks this line.
    EXPECT_EQ(Json::dump(reply), expected);
}

TEST_F(BrowserRequestHandlerTest, MatchingByHost)
{
    openFillWindow();
    struct Case
    {
        const char* stored;
        const char* page;
        bool matches;
    };
    // Two hosts match when they share the registrable domain, in either direction. a.b.co.kr and
    // c.b.co.kr share b.co.kr, but c.d.co.kr has only the public suffix co.kr in common with them.
    // IP addresses have no such parent and must be equal as a whole, and an empty host on either
    // side matches nothing.
    const Case cases[] = {
        {"shop.test", "shop.test", true},
        {"shop.test", "https://www.shop.test/path", true},
        {"shop.test", "login.shop.test", true},
        {"login.shop.test", "shop.test", true},
        {"login.shop.test", "mail.shop.test", true},
        {"a.b.co.kr", "c.b.co.kr", true},
        {"a.b.co.kr", "c.d.co.kr", false},
        {"shop.test", "shop.example", false},
        {"shop.test", "", false},
        {"", "shop.test", false},
        {"10.0.0.1", "10.0.0.2", false},
    };
    for (const Case& c : cases) {
        publish({entry(1, "ann", "pw", {QString::fromUtf8(c.stored)})});
        Json::Value request {{"action", "list"}, {"url", c.page}};
        EXPECT_EQ(ask(request)["items"].size(), c.matches ? 1u : 0u) << c.stored << " for " << c.page;
        // The same request goes out again as "peek", so both actions are held to one matching
        // rule.
        request["action"] = "peek";
        EXPECT_EQ(ask(request)["items"].size(), c.matches ? 1u : 0u) << c.stored << " for " << c.page;
    }
}

TEST_F(BrowserRequestHandlerTest, PeekShowsSixRowsWithoutSecretsUsernamesFirst)
{
    QList<Entry> entries;
    for (int n = 1; n <= 7; ++n) {
        // Even numbers get a user name and odd ones none, which mixes the two groups in the stored
        // list.
        entries.append(entry(n, n % 2 ? QString() : QStringLiteral("u%1").arg(n), "pw", {"shop.test"}));
    }
    entries[0].urls.clear();
    entries[0].urls << QStringLiteral("shop.test");
    // The row may only tell that a code exists: "otp" is true, and neither the secret nor the code
    // appears.
    entries[1].totp = kTotpSecret;
    publish(entries);
    const Json::Value reply = ask(R"({"action":"peek","url":"www.shop.test"})");
    ASSERT_EQ(reply["items"].size(), 6u);
    std::vector<std::string> order;
    for (const auto& row : reply["items"]) {
        order.push_back(row["title"]);
    }
    // Rows with a user name come first and the stored order is kept inside both groups. That makes
    // 2, 4, 6, 1, 3, 5, 7, and the limit of six drops T7.
    EXPECT_EQ(order, (std::vector<std::string> {"T2", "T4", "T6", "T1", "T3", "T5"}));
    EXPECT_EQ(Json::dump(reply["items"][0]),
        R"({"id":"00000000-0000-0000-0000-000000000002","title":"T2",)"
        R"("username":"u2","owner":"","otp":true,"icon":""})");
    EXPECT_EQ(reply["host"], "shop.test");
    // The fill window was never opened here, so the rows were given out while locked.
    EXPECT_EQ(auth.prompts(), 0);
}

TEST_F(BrowserRequestHandlerTest, PeekRowOfAnEntryWithoutUrlsShowsThePageIcon)
{
    // Such an entry cannot match a site, so the row is checked directly.
    const QString icon = writeIcon(QStringLiteral("shop.test"), 10);
    const Entry bare = entry(1, "ann", "pw", {});
    // Without an address of its own the login borrows the icon of the page host passed in.
    EXPECT_EQ(handler.peekDictionary(bare, QStringLiteral("shop.test"))["icon"], Json::str(icon));
    // The full row is given no page host to fall back on, so both its host and its icon stay
    // empty.
    const Json::Value row = handler.entryDictionary(bare);
    EXPECT_EQ(row["host"], "");
    EXPECT_EQ(row["icon"], "");
}

TEST_F(BrowserRequestHandlerTest, SearchMatchesTitleUsernameOrUrlUpToTwentyFive)
{
    openFillWindow();
    // Entry 1 can match by user name, 2 by address and 4 by title once that is set below. Entry 3
    // has a matching address but no password, so it must not turn up in any result.
    QList<Entry> entries {entry(1, "Ann@Mail.test", "pw", {"a.test"}), entry(2, "bo", "pw", {"https://Mail.test/x"}),
        entry(3, "cy", "", {"mail.test"}), entry(4, "dee", "pw", {"b.test"})};
    entries[3].title = QStringLiteral("MAIL 계정");
    publish(entries);
    const auto ids = [](const Json::Value& reply) {
        std::vector<std::string> result;
        for (const auto& row : reply["items"]) {
            // Takes the last of the 36 characters, which identifies a login only while the numbers
            // stay below 10.
            result.push_back(row["id"].get<std::string>().substr(35));
        }
        return result;
    };
    EXPECT_EQ(ids(ask(R"({"action":"search","q":"MaIl"})")), (std::vector<std::string> {"1", "2", "4"}));
    EXPECT_EQ(ids(ask(R"({"action":"search","q":"계정"})")), (std::vector<std::string> {"4"}));
    // A missing "q" counts as an empty search text, which every login with a password matches.
    EXPECT_EQ(ids(ask(R"({"action":"search"})")), (std::vector<std::string> {"1", "2", "4"}));
    // A search belongs to no page, so its reply has no host even when nothing is found.
    EXPECT_FALSE(ask(R"({"action":"search","q":"zzz"})").contains("host"));

    QList<Entry> many;
    // Five more than one search reply may hold.
    for (int n = 1; n <= 30; ++n) {
        many.append(entry(n, "u", "pw", {"a.test"}));
    }
    publish(many);
    EXPECT_EQ(ask(R"({"action":"search","q":""})")["items"].size(), 25u);
}

TEST_F(BrowserRequestHandlerTest, GetMarksRecentAndRemembersThePage)
{
    openFillWindow();
    publish({entry(1, "ann", "pw", {"shop.test"}), entry(2, "bo", "pw", {"shop.test"})});
    // The requested login stands second here, so moving it to the front can be told from leaving
    // the list alone.
    shared.setValue(QStringLiteral("recentIDs"), QStringList {idText(2), idText(1)});
    shared.setValue(QStringLiteral("lastUsed"), QVariantMap {{QStringLiteral("other.test"), idText(2)}});

    const Json::Value reply
        = ask(Json::Value {{"action", "get"}, {"id", Json::str(idText(1))}, {"url", "https://www.shop.test/"}});
    EXPECT_EQ(reply["ok"], true);
    // The entry is the same as the published one, so the handler must send exactly the row that
    // entryDictionary() builds.
    EXPECT_EQ(reply["item"], handler.entryDictionary(entry(1, "ann", "pw", {"shop.test"})));
    EXPECT_EQ(reply["item"]["submit"], true) << "autoSubmit absent counts as on";
    // The id is moved and not added again: 2, 1 becomes 1, 2.
    EXPECT_EQ(shared.stringListValue(QStringLiteral("recentIDs")), (QStringList {idText(1), idText(2)}));
    // The page is remembered under its bare host, shop.test, and the entry for other.test is
    // carried over.
    EXPECT_EQ(shared.value(QStringLiteral("lastUsed"))->toMap(),
        (QVariantMap {{QStringLiteral("other.test"), idText(2)}, {QStringLiteral("shop.test"), idText(1)}}));

    // Without "url" the page memory is left alone; an unreadable one is started afresh.
    shared.setValue(QStringLiteral("lastUsed"), QStringLiteral("broken"));
    ask(Json::Value {{"action", "get"}, {"id", Json::str(idText(2))}});
    EXPECT_EQ(shared.stringValue(QStringLiteral("lastUsed")), QStringLiteral("broken"));
    ask(Json::Value {{"action", "get"}, {"id", Json::str(idText(2))}, {"url", "shop.test"}});
    EXPECT_EQ(
        shared.value(QStringLiteral("lastUsed"))->toMap(), (QVariantMap {{QStringLiteral("shop.test"), idText(2)}}));
}

TEST_F(BrowserRequestHandlerTest, GetOfAnUnknownIdIsNotFound)
{
    openFillWindow();
    publish({entry(10, "ann", "pw", {"shop.test"})});
    // The first id ends in "0a", the hexadecimal form of 10, and must not be taken for entry 10,
    // whose id ends in "10". The number 10 is no id either, because only a string is accepted.
    for (const Json::Value& request : {json(R"({"action":"get","id":"00000000-0000-0000-0000-00000000000a"})"),
             json(R"({"action":"get"})"), json(R"({"action":"get","id":10})"),
             json(R"({"action":"get","id":"00000000-0000-0000-0000-000000000011"})")}) {
        EXPECT_EQ(Json::dump(ask(request)), R"({"ok":false,"error":"항목을 찾을 수 없어요"})") << request.dump();
    }
    // A request that finds nothing leaves the list of recent logins unwritten.
    EXPECT_FALSE(shared.contains(QStringLiteral("recentIDs")));
}

// --- fill on load ---

TEST_F(BrowserRequestHandlerTest, AutoChoosesTheRememberedOrTheSoleLogin)
{
    // Three situations: two logins with user names on shop.test, a single login without one on
    // one.test, and on two.test one login with a user name beside one without.
    publish({entry(1, "ann", "pw", {"shop.test"}), entry(2, "bo", "pw", {"shop.test"}),
        entry(3, "", "pw", {"one.test"}), entry(4, "cy", "pw", {"two.test"}), entry(5, "", "pw", {"two.test"})});
    const auto autoFor = [&](const char* url) { return ask(Json::Value {{"action", "auto"}, {"url", url}}); };
    EXPECT_EQ(Json::dump(autoFor("shop.test")), R"({"ok":false})") << "locked";

    openFillWindow();
    EXPECT_EQ(Json::dump(autoFor("shop.test")), R"({"ok":false})") << "two logins, none remembered";
    EXPECT_EQ(autoFor("one.test")["item"]["id"], Json::str(idText(3))) << "the only login";
    EXPECT_EQ(autoFor("two.test")["item"]["id"], Json::str(idText(4))) << "the only one with a username";

    // Naming the page in "get" is what stores login 2 as the one last used on shop.test. The next
    // "auto" then has a choice that the two equal logins did not offer before.
    ask(Json::Value {{"action", "get"}, {"id", Json::str(idText(2))}, {"url", "https://shop.test/login"}});
    const Json::Value reply = autoFor("www.shop.test");
    Json::Value expected = handler.entryDictionary(entry(2, "bo", "pw", {"shop.test"}));
    // entryDictionary() gives true here because autoSubmit is not set. A fill on page load turns
    // it off all the same, so a form is not sent without the user acting.
    expected["submit"] = false;
    EXPECT_EQ(reply, (Json::Value {{"ok", true}, {"item", expected}}));

    shared.setValue(QStringLiteral("fillOnLoad"), false);
    EXPECT_EQ(Json::dump(autoFor("one.test")), R"({"ok":false})");
    // Text is not a boolean, so it neither turns the setting off nor counts as an error.
    shared.setValue(QStringLiteral("fillOnLoad"), QStringLiteral("no"));
    EXPECT_EQ(autoFor("one.test")["ok"], true) << "only a stored false turns it off";
    EXPECT_EQ(auth.prompts(), 0);
}

// --- saving ---

TEST_F(BrowserRequestHandlerTest, CheckTellsSameUpdateOrNew)
{
    const QString icon = writeIcon(QStringLiteral("shop.test"), 3);
    publish({entry(1, "ann", "pw", {"shop.test"}), entry(2, "", "pw2", {"solo.test"}), entry(3, "x", "1", {"two.test"}),
        entry(4, "y", "2", {"two.test"})});
    // This login exists only in the queue and not among the published entries, so finding it shows
    // that both lists are searched.
    ASSERT_TRUE(AutofillShared::appendNewLogins(
        group, keychain, {NewLogin {QUuid::createUuid(), "shop.test", "t", "queued", "qpw"}}));
    struct Case
    {
        const char* host;
        const char* username;
        const char* password;
        const char* state;
    };
    // A known user name with the same password is "same", with another password "update"; an
    // unknown user name is "new". Without a user name the host decides: solo.test has one login to
    // update, while two.test has two and neither can be chosen. An empty host matches no login and
    // so ends as "new".
    const Case cases[] = {
        {"https://www.shop.test/login", "ann", "pw", "same"},
        {"shop.test", "queued", "qpw", "same"}, // taken from the queue before the main application saw it
        {"shop.test", "ann", "new", "update"},
        {"shop.test", "bo", "pw", "new"},
        {"solo.test", "", "other", "update"}, // empty user name and exactly one match
        {"two.test", "", "other", "new"}, // empty user name and two matches
        {"", "", "", "new"},
    };
    for (const Case& c : cases) {
        const Json::Value reply = ask(
            Json::Value {{"action", "check"}, {"host", c.host}, {"username", c.username}, {"password", c.password}});
        Json::Value expected {{"ok", true}, {"state", c.state}};
        // Nothing is offered to the user for "same", so that reply has no icon key at all. The
        // other two states carry the key even without an icon file, with an empty text.
        if (std::string(c.state) != "same") {
            const QString host = AutofillShared::normalizedHost(QString::fromUtf8(c.host));
            expected["icon"] = Json::str(host == u"shop.test" ? icon : QString());
        }
        EXPECT_EQ(reply, expected) << c.host << " " << c.username;
    }
}

TEST_F(BrowserRequestHandlerTest, SaveUpdatesAKnownLoginAndQueuesItOnce)
{
    // The secret and the address are set so that the comparison below can show they survive an
    // update.
    publish({entry(1, "ann", "old", {"https://shop.test/"}, kTotpSecret)});
    const Json::Value request
        = json(R"({"action":"save","host":"https://www.shop.test/login","username":"ann","password":"new"})");
    EXPECT_EQ(Json::dump(ask(request)), R"({"ok":true})");
    // The second save finds the new password already stored. It still answers ok, but must add
    // neither an entry nor another queued login.
    EXPECT_EQ(Json::dump(ask(request)), R"({"ok":true})");

    Entry changed = entry(1, "ann", "new", {"https://shop.test/"}, kTotpSecret);
    EXPECT_EQ(published(), QList<Entry> {changed});
    const QList<NewLogin> logins = queued();
    ASSERT_EQ(logins.size(), 1);
    // The queued login has the id of the published entry, which ties the update to it. No title
    // was sent, so the host serves as title here, while the published entry keeps its own.
    EXPECT_EQ(logins[0], (NewLogin {changed.id, "shop.test", "shop.test", "ann", "new"}));
    EXPECT_EQ(auth.prompts(), 0);
}

TEST_F(BrowserRequestHandlerTest, SaveOfANewLoginAddsAnEntryAndKeepsOtherQueuedLogins)
{
    publish({entry(1, "ann", "pw", {"shop.test"})});
    // Put in the queue beforehand, so a save that rewrote the queue with only its own login would
    // lose it.
    ASSERT_TRUE(AutofillShared::appendNewLogins(
        group, keychain, {NewLogin {QUuid::createUuid(), "shop.test", "t", "ann", "x"}}));
    EXPECT_EQ(Json::dump(ask(R"({"action":"save","host":"Shop.test","title":"가게","username":"bo","password":"s"})")),
        R"({"ok":true})");
    const QList<Entry> entries = published();
    ASSERT_EQ(entries.size(), 2);
    // value(1) gives an empty login if the queue is too short, so the test fails in the
    // comparisons instead of ending in an index error.
    const NewLogin login = queued().value(1);
    EXPECT_EQ(entries[1], (Entry {login.id, "가게", "bo", "s", "", {"https://shop.test"}, "", {}}));
    EXPECT_EQ(login.site, "shop.test");
    EXPECT_EQ(queued().size(), 2);
}

TEST_F(BrowserRequestHandlerTest, SaveWithoutHostOrPasswordWritesNothing)
{
    // The third request has a password that is a number; it counts as missing and is not turned
    // into the text "7".
    for (const char* request : {R"({"action":"save","host":"","username":"a","password":"p"})",
             R"({"action":"save","host":"shop.test","username":"a","password":""})",
             R"({"action":"save","host":"shop.test","username":"a","password":7})"}) {
        EXPECT_EQ(Json::dump(ask(request)), R"({"ok":false})") << request;
    }
    // This test publishes nothing, so either file could only have been created by one of the
    // refused saves.
    EXPECT_FALSE(QFile::exists(group.filePath(QStringLiteral("autofill.bin"))));
    EXPECT_FALSE(QFile::exists(group.filePath(QStringLiteral("new-logins.bin"))));
}

TEST_F(BrowserRequestHandlerTest, ConcurrentSavesLoseNothing)
{
    // Writes an empty list first, so every saver starts from the same existing file.
    publish({});
    constexpr int kSavers = 8;
    std::vector<std::thread> savers;
    savers.reserve(kSavers);
    for (int n = 0; n < kSavers; ++n) {
        // n is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them.
        savers.emplace_back([&, n] {
            // Each thread opens its own settings store and keychain on the same files, much as
            // separate browser hosts would. Sharing the fixture's objects could hide a save that
            // relies on locking inside one object instead of on the files.
            SqliteSettingsStore own(group.sharedDefaultsFile());
            FileKeychain ownKeychain = FileKeychain::inFolder(home.filePath(QStringLiteral("keychain")));
            FakeKeychain unused;
            // Saving does not pass the gate, so this prompt is present only to complete the
            // platform.
            ScriptedDeviceOwnerAuth noPrompt;
            Platform p {clock, standard, own, unused, ownKeychain, group, folders, noPrompt};
            BrowserRequestHandler h(p);
            h.handle(Json::Value {
                {"action", "save"}, {"host", "shop.test"}, {"username", std::to_string(n)}, {"password", "pw"}});
        });
    }
    // All savers must be done before the lists are counted and before the objects they refer to go
    // away.
    for (auto& saver : savers) {
        saver.join();
    }
    // The user names differ, so every save adds an entry of its own. If two savers read the same
    // list and both wrote it back, one login would vanish and fewer than 8 would be left.
    EXPECT_EQ(published().size(), kSavers);
    EXPECT_EQ(queued().size(), kSavers);
}

// --- site icons and reply size ---

TEST_F(BrowserRequestHandlerTest, IconsTravelInlineBelowThirtyThousandBytes)
{
    const QString small = writeIcon(QStringLiteral("small.test"), 29'999);
    // One byte more than the icon above, so the pair marks the exact border. An icon that is too
    // large gives the same empty text as one that does not exist.
    writeIcon(QStringLiteral("large.test"), 30'000);
    EXPECT_EQ(handler.faviconDataURL(QStringLiteral("small.test")), small);
    EXPECT_EQ(handler.faviconDataURL(QStringLiteral("large.test")), QString());
    EXPECT_EQ(handler.faviconDataURL(QStringLiteral("missing.test")), QString());
}

TEST_F(BrowserRequestHandlerTest, IconHostNeverReachesOutsideItsFolder)
{
    // Files an unchecked host would reach.
    QDir().mkpath(group.filePath(QStringLiteral("Library/Caches/favicons/sub")));
    // The files really exist where the hosts below would lead, so an empty result comes from
    // rejecting the host and not from a missing file.
    for (const char* name : {"Library/Caches/x.png", "Library/Caches/favicons/sub/y.png",
             "Library/Caches/favicons/.png", "Library/Caches/favicons/a\\b.png"}) {
        QFile file(group.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("icon");
    }
    // "../x" would climb to Library/Caches/x.png, "sub/y" would go down a folder, and an empty
    // host would name ".png". The last host needs its explicit length to keep the zero character
    // in the middle.
    for (const QString& host : {QStringLiteral("../x"), QStringLiteral("sub/y"), QString(), QStringLiteral("a\\b"),
             QStringLiteral(".."), QStringLiteral("a..b"), QString::fromUtf8("x\0y", 3)}) {
        EXPECT_FALSE(BrowserRequestHandler::faviconPath(group.path(), host)) << host.toStdString();
        EXPECT_EQ(handler.faviconDataURL(host), QString()) << host.toStdString();
    }
    // No icon was written for this host: a path is returned because the name is acceptable,
    // whether or not the file exists.
    EXPECT_TRUE(BrowserRequestHandler::faviconPath(group.path(), QStringLiteral("shop.test")));
}

TEST_F(BrowserRequestHandlerTest, ListOverOneMebibyteLeavesOutIconsFromTheEndThenEntries)
{
    openFillWindow();
    // 30 logins under one site, each with its own 29,999-byte icon: about 1.2 MB of icons.
    QList<Entry> entries;
    // All 30 hosts lie under shop.test and so match the page, yet each has its own icon file. One
    // icon takes 40,000 base64 characters plus the 22 of its data URL prefix, so no more than 26
    // fit in 1 MiB.
    for (int n = 1; n <= 30; ++n) {
        const QString host = QStringLiteral("h%1.shop.test").arg(n);
        writeIcon(host, 29'999);
        entries.append(entry(n, "u", "pw", {host}));
    }
    publish(entries);
    Json::Value reply = ask(R"({"action":"list","url":"shop.test"})");
    const QByteArray text = Json::dump(reply);
    EXPECT_LE(text.size(), BrowserRequestHandler::kReplyByteLimit);
    ASSERT_EQ(reply["items"].size(), 30u) << "every login still listed";
    size_t withIcon = 0;
    // Counts the rows from the start up to the first one without an icon. The index is tested
    // first, so the loop cannot run past the last row.
    while (withIcon < 30 && !reply["items"][withIcon]["icon"].get<std::string>().empty()) {
        ++withIcon;
    }
    EXPECT_GT(withIcon, 20u);
    // With every later row empty as well, the icons form one unbroken block at the front.
    for (size_t i = withIcon; i < 30; ++i) {
        EXPECT_EQ(reply["items"][i]["icon"], "") << "icons go from the last rows first";
    }
    // One icon more would not have fitted.
    reply["items"][withIcon]["icon"]
        = Json::str(handler.faviconDataURL(QStringLiteral("h%1.shop.test").arg(withIcon + 1)));
    // Rows count from 0 and hosts from 1, so the row at index withIcon belongs to host withIcon +
    // 1. Putting its icon back shows that no more was left out than necessary.
    EXPECT_GT(Json::dump(reply).size(), BrowserRequestHandler::kReplyByteLimit);

    // Rows too large even without icons: the last rows go.
    QList<Entry> huge;
    // Twenty passwords take 1,000,000 bytes and twenty-one take 1,050,000, which is over
    // 1,048,576. Hence 20 rows are expected, with room left for their other fields.
    for (int n = 1; n <= 30; ++n) {
        huge.append(entry(n, "u", QString(50'000, QLatin1Char('p')), {"shop.test"}));
    }
    publish(huge);
    reply = ask(R"({"action":"list","url":"shop.test"})");
    EXPECT_LE(Json::dump(reply).size(), BrowserRequestHandler::kReplyByteLimit);
    EXPECT_EQ(reply["items"].size(), 20u);
    // The last row kept is number 20, so the rows were dropped from the end and the first ones
    // stayed in order.
    EXPECT_EQ(reply["items"][19]["id"], Json::str(idText(20)));
}

} // namespace
