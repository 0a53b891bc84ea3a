#include "host/cold/ColdHost.h"

#include "platform/files/MainProcessLock.h"
#include "platform/files/PrivateFiles.h"
#include "platform/secrets/Crypto.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/BrowserRequestHandler.h"
#include "shared/browser/NativeMessageRequest.h"
#include "support/BrowserHandlerLayers.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>

// The cold host against the full host's request handler over the same files: every reply it gives
// is byte for byte the handler's, and what it does not give is the full host's to give.
namespace {

using AutofillShared::Entry;

// RFC 6238's SHA-1 secret; the layers' clock stands at 1111111109 s, where its code is 081804.
const QString kTotpSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

Entry entry(int n, const QString& username, const QString& password, const QStringList& urls,
    const QString& totp = QString(), const QString& title = QString())
{
    const QString id = QStringLiteral("0000000a-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
    return Entry {*Json::parseUuid(id), title.isEmpty() ? QStringLiteral("T%1").arg(n) : title, username, password,
        totp, urls, QStringLiteral("공용"), {}};
}

// Logins of every plain shape the matcher meets, for the site shop.test and a few others.
QList<Entry> plainLogins()
{
    return {
        entry(1, u"ann"_qs, u"pw"_qs, {u"https://www.shop.test/login"_qs}, kTotpSecret,
            QStringLiteral("가게 \"본점\"\n\t\x01\\ \u007f")),
        entry(2, QString(), u"pw2"_qs, {u"shop.test"_qs}),
        entry(3, u"bob"_qs, QString(), {u"https://shop.test/"_qs}),
        entry(4, u"carl"_qs, u"pw4"_qs, {u"http://user:pass@Login.SHOP.test:8080/a/b?c=d#e"_qs},
            u"jbsw y3dp ehpk 3pxp=="_qs),
        entry(5, u"dora"_qs, u"pw5"_qs, {QString(), u"https://a.b.co.kr/"_qs}, u"not base32!"_qs),
        entry(6, u"eve"_qs, u"pw6"_qs, {u"other.test"_qs, u"m.shop.test"_qs}),
        entry(7, u"fay"_qs, u"pw7"_qs, {u"https://x.y.b.co.kr"_qs, u"0x1f.example.com"_qs}),
        entry(8, u"gus"_qs, u"pw8"_qs, {}),
        entry(9, u"hal"_qs, u"pw9"_qs, {u"hal.test"_qs}, u"otpauth:not-matched"_qs),
    };
}

class ColdHostTest : public ::testing::Test, protected BrowserHandlerLayers
{
protected:
    ColdHostTest()
    {
        // As the full host: the defaults registered, and the first run's settings written.
        SharedDefaults::registerSharedDefaults(shared);
        openFillWindow();
        publish(plainLogins());
        writeIcon(u"shop.test"_qs, 100);
        writeIcon(u"login.shop.test"_qs, 29'999);
        writeIcon(u"m.shop.test"_qs, 30'000);
    }

    void publish(const QList<Entry>& entries) { AutofillShared::saveEntries(group, keychain, entries); }
    void openFillWindow() { shared.setValue(SharedDefaults::Keys::extUnlockedAt, clock.now().unix() - 60); }
    void writeIcon(const QString& host, qsizetype size)
    {
        const QString folder = BrowserRequestHandler::faviconFolder(group.path());
        QDir().mkpath(folder);
        QFile file(folder + host + u".png"_qs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'i'));
    }
    // Seals `plain` as "autofill.bin" under the published key.
    void sealAsEntries(const QByteArray& plain)
    {
        const auto key = AutofillShared::autofillKey(keychain, true);
        ASSERT_TRUE(key);
        ASSERT_TRUE(PrivateFiles::writeAtomically(
            *AutofillShared::containerFileURL(group, AutofillShared::kEntriesFileName), *Crypto::sealGcm(*key, plain)));
    }

    // What the full host replies: its loop's parse, then the handler.
    QByteArray fullReply(const QByteArray& body)
    {
        const NativeMessageRequest parsed = NativeMessageRequest::parse(body);
        static const Json::Value empty = Json::Value::object();
        const bool object = parsed.status == NativeMessageRequest::Status::parsed && parsed.value.is_object();
        return Json::dump(handler.handle(object ? parsed.value : empty));
    }
    std::optional<std::string> coldReply(const QByteArray& body)
    {
        const ColdHost::Places places {
            QFile::encodeName(group.path()).toStdString(), QFile::encodeName(keychain.folder()).toStdString()};
        return ColdHost::answer(body.toStdString(), places, clock.now().unix());
    }
    // Checks that the cold host answers `body` as the full host does, or, when `served` is false,
    // leaves it to the full host.
    void expectSame(const QByteArray& body, bool served)
    {
        const std::optional<std::string> cold = coldReply(body);
        const QByteArray full = fullReply(body);
        ASSERT_EQ(cold.has_value(), served) << full.left(300).toStdString();
        if (cold) {
            EXPECT_EQ(QByteArray::fromStdString(*cold), full);
        }
    }

    BrowserRequestHandler handler {platform};
};

TEST_F(ColdHostTest, AnswersListAndPeekAsTheFullHostAndLeavesTheRestToIt)
{
    struct Case
    {
        const char* body;
        bool served;
    };
    const Case cases[] = {
        {R"({"action":"list","url":"https://www.shop.test/login"})", true},
        {R"({"action":"list","url":"https://ann@WWW.Shop.Test:8443/a?b=1#c"})", true},
        {R"({"action":"list","url":"login.shop.test"})", true},
        {R"({"action":"list","url":"deep.login.shop.test"})", true},
        {R"({"action":"list","url":"https://b.co.kr"})", true},
        {R"({"action":"list","url":"co.kr"})", true},
        {R"({"action":"list","url":"example.com"})", true},
        {R"({"action":"list","url":"nothing.test"})", true},
        {R"({"url":"nothing.test","action":"list","extra":[1,{"a":null}]})", true},
        {R"({"action":"list","url":"a.test","url":"shop.test"})", true},
        {R"({"action":"list","url":7})", true},
        {R"({"action":"list"})", true},
        {R"({"action":"peek","url":"shop.test"})", true},
        {R"({"action":"peek","url":"https://www.SHOP.test/x"})", true},
        {R"({"action":"peek","url":"x.test"})", true},
        {R"({"action":"peek","action":"list","url":"shop.test"})", true},
        // As JSON is written by hand: space, escapes, members of every kind.
        {" {\n\t\"action\" : \"list\" ,\r\n \"url\":\"shop.test\" } ", true},
        {R"({"\u0061ction":"list","url":"https:\/\/www.shop.test\/"})", true},
        {R"({"action":"list","url":"shop.test","n":-12,"z":0,"b":[true,false,null],"o":{"p":{}}})", true},
        {R"({"action":"peek","url":"shop.test","note":"\"\\\b\f\n\r\t\u00e9\u20ac"})", true},
        {R"({"action":"peek","url":"shop.test","note":"a\u0000b"})", true},
        // Numbers other than short integers, escaped surrogates and deep nesting: the full host's.
        {R"({"action":"list","url":"shop.test","n":1.5})", false},
        {R"({"action":"list","url":"shop.test","n":1e3})", false},
        {R"({"action":"list","url":"shop.test","n":1234567890123456})", false},
        {R"({"action":"list","url":"shop.test","x":"\ud83d\ude00"})", false},
        {R"({"action":"list","url":"shop.test","x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
            false},
        // Text no reader takes.
        {R"({"action":"list","url":"shop.test","n":01})", false},
        {R"({"action":"list","url":"shop.test",})", false},
        {R"({"action":"list","url":"shop.test"} x)", false},
        {R"({"action":"list","url":"shop.test","x":tru})", false},
        {R"({"action":"list","url":"shop.test","x":"\q"})", false},
        {"{\"action\":\"list\",\"url\":\"shop.test\",\"x\":\"\x01\"}", false},
        {"{\"action\":\"list\",\"url\":\"shop.test\",\"x\":\"\xff\"}", false},
        {"{\"action\":\"list\",\"url\":\"shop.test\",\"x\":\"\xed\xa0\x80\"}", false},
        // Only a full URL reader reads these addresses.
        {R"({"action":"list","url":"http://127.0.0.1/"})", false},
        {R"({"action":"list","url":"https://가게.test/"})", false},
        {R"({"action":"peek","url":"https://shop.test/%zz"})", false},
        // Other requests, and bodies that are not plainly a request.
        {R"({"action":"search","q":"ann"})", false},
        {R"({"action":"get","id":"0000000A-0000-0000-0000-000000000001"})", false},
        {R"({"action":"save","host":"shop.test","password":"x"})", false},
        {R"({"action":"check","host":"shop.test"})", false},
        {R"({"action":"auto","url":"shop.test"})", false},
        {R"({"action":"lock"})", false},
        {R"({"action":"fly"})", false},
        {R"({"action":true,"url":"shop.test"})", false},
        {R"({})", false},
        {R"([{"action":"list"}])", false},
        {R"("list")", false},
        {R"({"action":"list","url":"shop.test")", false},
        {R"({"action":"list","url":"\ud800shop.test"})", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        expectSame(QByteArray(c.body), c.served);
    }
    const QByteArray withZero("{\"action\":\"list\",\"url\":\"shop.test\"}\0", 36);
    expectSame(withZero, false);
    const QByteArray deep = QByteArray(600, '[') + QByteArray(600, ']');
    expectSame(deep, false);
}

TEST_F(ColdHostTest, AnswersFromWhateverTheFilesHoldOrLeavesItToTheFullHost)
{
    const QByteArray list = R"({"action":"list","url":"shop.test"})";
    const QByteArray peek = R"({"action":"peek","url":"shop.test"})";
    const auto otherKeychainKey = [&] {
        QFile::remove(keychain.folder() + u"/autofill-key"_qs);
        keychain.add(AutofillShared::kKeyAccount, QByteArray(32, 'k'));
    };
    Passkey passkey {u"shop.test"_qs, u"ann"_qs, "h", "c", QByteArray(32, 'p'), Date {1}};
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        bool listServed;
        bool peekServed; // peeks show no one-time codes
    };
    const Case cases[] = {
        {"plain logins", [] {}, true, true},
        {"no published file",
            [&] { QFile::remove(*AutofillShared::containerFileURL(group, AutofillShared::kEntriesFileName)); }, true,
            true},
        {"sealed under another key", otherKeychainKey, true, true},
        {"no key", [&] { QFile::remove(keychain.folder() + u"/autofill-key"_qs); }, true, true},
        {"a key of an unusable length",
            [&] {
                QFile::remove(keychain.folder() + u"/autofill-key"_qs);
                keychain.add(AutofillShared::kKeyAccount, QByteArray(20, 'k'));
            },
            true, true},
        {"an unreadable entry spoils the file", [&] { sealAsEntries(R"([{"id":"x"}])"); }, true, true},
        {"not an array", [&] { sealAsEntries(R"({"a":1})"); }, true, true},
        {"a key twice, the last counts",
            [&] {
                sealAsEntries(R"([{"id":"0000000a-0000-0000-0000-000000000001","title":"t","username":"u",)"
                              R"("password":"","password":"p","totp":"","urls":["shop.test"],"owner":"",)"
                              R"("passkeys":[]}])");
            },
            true, true},
        {"text the tree alone reads", [&] { sealAsEntries(R"([1e999999])"); }, false, false},
        {"no entries", [&] { sealAsEntries("[]"); }, true, true},
        {"an entry that is not an object", [&] { sealAsEntries("[1]"); }, true, true},
        {"written by hand: space, escapes, other members",
            [&] {
                sealAsEntries(
                    "[ {\"id\" : \"0000000a-0000-0000-0000-00000000000B\", \"title\":\"\\u00e9\\\"t\\\\\\/\\n\",\n"
                    "\"username\":\"u\\u0041\", \"password\":\"p\", \"totp\":\"\", \"urls\":[ \"shop.test\" ],"
                    "\"owner\":\"공용\", \"passkeys\":[ ], \"more\":{\"n\":[1,-2,true,null,{}]}}\t]\r\n");
            },
            true, true},
        {"a mistyped key, then the same key readable",
            [&] {
                sealAsEntries(R"([{"id":"0000000a-0000-0000-0000-000000000001","title":"t","username":"u",)"
                              R"("password":"p","totp":"","urls":"shop.test","owner":"","passkeys":[],)"
                              R"("urls":["shop.test"]}])");
            },
            true, true},
        {"an address that is not text",
            [&] {
                sealAsEntries(R"([{"id":"0000000a-0000-0000-0000-000000000001","title":"t","username":"u",)"
                              R"("password":"p","totp":"","urls":["shop.test",1],"owner":"","passkeys":[]}])");
            },
            true, true},
        {"an escaped surrogate pair",
            [&] {
                sealAsEntries(
                    R"([{"id":"0000000a-0000-0000-0000-000000000001","title":"\ud83d\ude00",)"
                    R"("username":"u","password":"p","totp":"","urls":["shop.test"],"owner":"","passkeys":[]}])");
            },
            false, false},
        {"a number other than a short integer", [&] { sealAsEntries(R"([{"id":1.5}])"); }, false, false},
        {"a byte that is not UTF-8", [&] { sealAsEntries("[{\"id\":\"\xc0\xaf\"}]"); }, false, false},
        {"text after the array", [&] { sealAsEntries("[] []"); }, false, false},
        {"no text", [&] { sealAsEntries(""); }, false, false},
        {"a matching login at an address only a full URL reader reads",
            [&] { publish(plainLogins() << entry(20, u"ip"_qs, u"pw"_qs, {u"http://10.0.0.1/"_qs})); }, false, false},
        {"such an address beside a plain one that matches",
            [&] {
                publish(plainLogins() << entry(20, u"ip"_qs, u"pw"_qs, {u"http://10.0.0.1/"_qs, u"shop.test"_qs}));
            },
            false, false},
        {"such an address on a login without a password",
            [&] { publish(plainLogins() << entry(20, u"ip"_qs, QString(), {u"http://10.0.0.1/"_qs})); }, true, true},
        {"an address secret on a matching login",
            [&] { publish({entry(20, u"o"_qs, u"pw"_qs, {u"shop.test"_qs}, u"otpauth://totp/x?secret=GEZDGNBV"_qs)}); },
            false, true},
        {"a passkey",
            [&] {
                Entry withPasskey = entry(20, u"p"_qs, u"pw"_qs, {u"elsewhere.test"_qs});
                withPasskey.passkeys = {passkey};
                publish(plainLogins() << withPasskey);
            },
            false, false},
        {"an icon that is a folder", // last: the icon stays a folder
            [&] {
                const QString icon = BrowserRequestHandler::faviconFolder(group.path()) + u"shop.test.png"_qs;
                QFile::remove(icon);
                QDir().mkpath(icon);
            },
            false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(keychain.folder() + u"/autofill-key"_qs); // a fresh key for every case
        publish(plainLogins());
        c.prepare();
        expectSame(list, c.listServed);
        expectSame(peek, c.peekServed);
    }
}

TEST_F(ColdHostTest, ListsOnlyInsideTheFillWindowAndPeeksAlways)
{
    const QByteArray list = R"({"action":"list","url":"shop.test"})";
    const QByteArray peek = R"({"action":"peek","url":"shop.test"})";
    const double now = clock.now().unix();
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        bool listServed; // else the owner is asked, by the full host
    };
    const Case cases[] = {
        {"unlocked a minute ago", [] {}, true},
        {"unlocked a day ago", [&] { shared.setValue(SharedDefaults::Keys::extUnlockedAt, now - 86'400); }, false},
        {"never unlocked", [&] { shared.remove(SharedDefaults::Keys::extUnlockedAt); }, false},
        {"unlocked in the far future", [&] { shared.setValue(SharedDefaults::Keys::extUnlockedAt, now + 61); }, false},
        {"a 10-minute lock, unlocked 9 minutes ago",
            [&] {
                shared.setValue(SharedDefaults::Keys::autoLockMinutes, 10);
                shared.setValue(SharedDefaults::Keys::extUnlockedAt, now - 540);
            },
            true},
        {"a 10-minute lock stored as a number, unlocked 11 minutes ago",
            [&] {
                shared.setValue(SharedDefaults::Keys::autoLockMinutes, 10.0);
                shared.setValue(SharedDefaults::Keys::extUnlockedAt, qint64(now) - 660);
            },
            false},
        {"the application unlocked and running",
            [&] {
                shared.remove(SharedDefaults::Keys::extUnlockedAt);
                shared.setValue(SharedDefaults::Keys::macUnlocked, true);
            },
            true},
        {"no automatic submit", [&] { shared.setValue(SharedDefaults::Keys::autoSubmit, false); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QLatin1String key : {SharedDefaults::Keys::autoLockMinutes, SharedDefaults::Keys::macUnlocked,
                 SharedDefaults::Keys::autoSubmit}) {
            shared.remove(key);
        }
        openFillWindow();
        c.prepare();
        const MainProcessLock mainProcess(group);
        expectSame(list, c.listServed);
        expectSame(peek, true);
    }
}

// Texts a byte or two away from what is written: whatever the cold host answers, the full host
// answers the same (a fixed seed, so every run meets the same texts).
TEST_F(ColdHostTest, AnswersTextsNearTheWrittenOnesAsTheFullHostOrLeavesThem)
{
    std::mt19937 random(20261217);
    const QByteArray alphabet = R"( "\/{}[],:0123456789-.eEtrufalsnu)" + QByteArray("\x01\xc3\xa9\xed\xa0\x80\xff", 7);
    const auto mutated = [&](QByteArray text) {
        const int edits = 1 + int(random() % 2);
        for (int i = 0; i < edits; ++i) {
            const auto at = qsizetype(random() % std::uint32_t(text.size() + 1));
            const char c = alphabet[qsizetype(random() % std::uint32_t(alphabet.size()))];
            switch (random() % 3) {
            case 0:
                text.insert(at, c);
                break;
            case 1:
                text.remove(at, 1);
                break;
            default:
                if (at < text.size()) {
                    text[at] = c;
                }
            }
        }
        return text;
    };
    const QByteArray requests[] = {
        R"({"action":"peek","url":"shop.test","n":[1,{"a":null}],"t":"a\"\u00e9"})",
        R"({"action":"list","url":"https:\/\/www.shop.test\/","b":true})",
    };
    int served = 0;
    for (int i = 0; i < 400; ++i) {
        const QByteArray body = mutated(requests[i % 2]);
        SCOPED_TRACE(body.toStdString());
        if (const std::optional<std::string> cold = coldReply(body)) {
            ++served;
            EXPECT_EQ(QByteArray::fromStdString(*cold), fullReply(body));
        }
    }
    const QByteArray file = R"([{"id":"0000000a-0000-0000-0000-000000000001","title":"가\n\"t\"","username":"u",)"
                            R"("password":"p","totp":"","urls":["https://shop.test/","x.test"],"owner":"",)"
                            R"("passkeys":[],"more":[-1,true,{}]}])";
    for (int i = 0; i < 200; ++i) {
        const QByteArray text = mutated(file);
        SCOPED_TRACE(text.toStdString());
        sealAsEntries(text);
        for (const QByteArray& request : {QByteArray(R"({"action":"list","url":"shop.test"})"),
                 QByteArray(R"({"action":"peek","url":"shop.test"})")}) {
            if (const std::optional<std::string> cold = coldReply(request)) {
                ++served;
                EXPECT_EQ(QByteArray::fromStdString(*cold), fullReply(request));
            }
        }
    }
    EXPECT_GT(served, 100); // many of the near texts are read, not only handed over
}

TEST_F(ColdHostTest, GivesTheFullHostsOneTimeCodes)
{
    // A secret longer than a SHA-1 block (80 bytes) is hashed into the key first.
    const QString longSecret = QStringLiteral("GEZDGNBVGY3TQOJQ").repeated(8);
    publish(plainLogins() << entry(30, u"long"_qs, u"pw"_qs, {u"shop.test"_qs}, longSecret));
    const QByteArray list = R"({"action":"list","url":"shop.test"})";
    // RFC 6238's times, and one before 1970.
    for (const double unix : {59.0, 1111111109.0, 1111111111.0, 1234567890.0, 2000000000.0, 20000000000.0, -1.0}) {
        SCOPED_TRACE(unix);
        clock.set(Date::fromUnix(unix));
        openFillWindow();
        expectSame(list, true);
    }
}

TEST_F(ColdHostTest, LeavesAFirstRunToTheFullHost)
{
    shared.remove(SharedDefaults::Keys::lockDefaultOff1);
    EXPECT_FALSE(coldReply(R"({"action":"peek","url":"shop.test"})"));
    QFile::remove(group.sharedDefaultsFile());
    EXPECT_FALSE(coldReply(R"({"action":"peek","url":"shop.test"})"));
}

} // namespace
