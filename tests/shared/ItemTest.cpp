/*
 * Checks how an item goes to and from JSON, and what it derives from its own values: the kind's
 * label, the subtitle, the monogram and the search rank. A fully filled item is encoded, decoded
 * and compared, then read by Python as an outside judge of the format; short JSON literals go
 * through decode() to reach the defaults. The decoder is held to two standards: an item replaces
 * what it can't read with a default, while a field, attachment or passkey is refused whole. The
 * tests share constants and builders but no mutable state.
 */
#include "shared/items/Item.h"

#include "support/MissingPeer.h"
#include "support/TempHome.h"

#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The order counts as much as the names: the encoder test compares this list position by position,
// and the Python test joins it with commas. A key added to the encoder has to be added here at the
// same place.
const char* const kItemKeys[]
    = {"id", "vaultID", "kind", "title", "username", "password", "totp", "urls", "notes", "extra", "favorite",
        "attachments", "tags", "passwordHistory", "archived", "trashed", "passkeys", "apps", "created", "modified"};

// QUuid::fromString gives a null id for malformed text instead of failing, so a mistyped literal
// would pass through here silently.
QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

// Sets a value other than the default for each of the twenty keys, so a key lost on the way shows
// up as an inequality. A new member of the item needs a value here too, or the round trip proves
// nothing about it.
Item fullItem()
{
    Item item(QStringLiteral("내 은행 \"main\""));
    item.id = uuid("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
    item.vaultID = QStringLiteral("p|__defaultOwner__|vault-1");
    item.kind = ItemKind::bank;
    item.username = QStringLiteral("kim");
    // The é here is one code point, while the notes below spell it as e plus a combining accent.
    // Both spellings must survive; normalizing the text would break equality.
    item.password = QStringLiteral("p@ss\nword\u00e9");
    item.totp = QStringLiteral("otpauth://totp/x?secret=JBSWY3DP");
    item.urls = {QStringLiteral("bank.test"), QStringLiteral("https://www.bank.test/login")};
    item.notes = QStringLiteral("줄 하나\n줄 둘 \U0001F511 e\u0301");
    // The three fields carry the three states of form: absent, true and false. The Python test
    // relies on the first two being at these positions.
    item.extra = {Field {uuid("11111111-2222-3333-4444-555555555555"), QStringLiteral("PIN"), QStringLiteral("1234"),
                      true, std::nullopt},
        Field {uuid("21111111-2222-3333-4444-555555555555"), QStringLiteral("a"), QString(), false, true},
        Field {uuid("31111111-2222-3333-4444-555555555555"), QStringLiteral("b"), QStringLiteral("c"), false, false}};
    item.favorite = true;
    // 5,000,000,000 is beyond 32 bits, so a size cut to 32 bits anywhere would come back as
    // 705,032,704.
    item.attachments
        = {Attachment {uuid("41111111-2222-3333-4444-555555555555"), QStringLiteral("스캔.pdf"), 5'000'000'000}};
    item.tags = {QStringLiteral("가족"), QStringLiteral("money")};
    item.passwordHistory = {QStringLiteral("old2"), QStringLiteral("old1")};
    item.archived = true;
    item.trashed = true;
    // The length 3 is needed because the handle starts with a zero byte; without it the array
    // would end there and be empty.
    item.passkeys = {Passkey {QStringLiteral("bank.test"), QStringLiteral("kim@bank.test"),
        QByteArray("\x00\x01\xff", 3), QByteArray("credential"), QByteArray(32, '\x7f'), Date {789.125}}};
    item.apps = {QStringLiteral("org.example.Bank"), QStringLiteral("web:bank.test")};
    item.created = Date {712345678.123456};
    item.modified = Date {-0.5};
    return item;
}

// Uses EXPECT because ASSERT can't return from a function with a result. Text that doesn't parse
// becomes a null value, which fromJson refuses, so both expectations fail and the caller goes on
// with a default item.
Item decode(const char* json)
{
    const auto value = Json::parse(QByteArray(json));
    EXPECT_TRUE(value) << json;
    const auto item = Item::fromJson(value.value_or(Json::Value()));
    EXPECT_TRUE(item) << json;
    return item.value_or(Item());
}

TEST(ItemKind, RawValuesLabelsAndOrder)
{
    // Rows stand in the order of ItemKinds::all(), since the loop pairs them by index.
    const std::pair<const char*, const char*> table[] = {
        {"login", "로그인"},
        {"card", "신용카드"},
        {"bank", "은행 계좌"},
        {"note", "노트"},
        {"identity", "신원"},
        {"passport", "여권 \u00b7 면허"},
        {"license", "소프트웨어 라이선스"},
        {"wifi", "와이파이"},
        {"document", "문서"},
    };
    // Must stop the test when it fails, because the loop below indexes the list up to 8.
    ASSERT_EQ(ItemKinds::all().size(), 9);
    for (int i = 0; i < 9; ++i) {
        const ItemKind kind = ItemKinds::all()[i];
        EXPECT_EQ(ItemKinds::rawValue(kind), QLatin1String(table[i].first));
        EXPECT_EQ(ItemKinds::label(kind), QString::fromUtf8(table[i].second));
        EXPECT_EQ(ItemKinds::fromRawValue(QLatin1String(table[i].first)), kind);
    }
    // Near misses: other case, a space on either side, a mere prefix of "card" and empty text. Raw
    // values match exactly, without trimming or folding.
    for (const char* other : {"Login", "LOGIN", " login", "login ", "car", ""}) {
        EXPECT_FALSE(ItemKinds::fromRawValue(QLatin1String(other))) << other;
    }
}

TEST(ItemJson, RoundTripKeepsEveryField)
{
    const Item item = fullItem();
    const QByteArray bytes = Json::dump(item.toJson());
    const auto decoded = Item::fromJson(*Json::parse(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, item);
    // Comparing bytes as well catches what equality of items can't see, such as a changed key
    // order or number format.
    EXPECT_EQ(Json::dump(decoded->toJson()), bytes);

    // One field differing in anything breaks equality, an absent form included.
    Item changed = item;
    changed.extra[0].form = false;
    EXPECT_NE(changed, item);
}

TEST(ItemJson, EncoderWritesEveryKeyInOrder)
{
    // Only the title is given, so this also shows that empty members are written out and not left
    // off.
    Item item(QStringLiteral("t"));
    const Json::Value json = item.toJson();
    std::vector<std::string> keys;
    // The expected order isn't alphabetical, so an object type that sorts its keys would fail
    // here.
    for (auto it = json.begin(); it != json.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(kItemKeys), std::end(kItemKeys)));
    const QByteArray text = Json::dump(json);
    EXPECT_TRUE(text.contains("\"vaultID\":\"\",\"kind\":\"login\""));
    EXPECT_TRUE(text.contains("\"urls\":[],\"notes\":\"\",\"extra\":[]"));
    EXPECT_TRUE(text.contains("\"id\":\"" + Json::uuidText(item.id).toLatin1() + "\""));

    // The id goes in with small letters and must come out in capitals. An absent form leaves its
    // key out altogether; it isn't written as null or false.
    const auto fieldText = [](std::optional<bool> form) {
        return Json::dump(Field {uuid("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"), "l", "v", false, form}.toJson());
    };
    EXPECT_EQ(fieldText(std::nullopt),
        QByteArray(R"({"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","label":"l","value":"v","secret":false})"));
    EXPECT_TRUE(fieldText(true).endsWith(R"("secret":false,"form":true})"));
    EXPECT_TRUE(fieldText(false).endsWith(R"("secret":false,"form":false})"));
}

// Each case damages one part of an item and checks that the damage stays within that member. The
// passkey case fails on its credentialID: "AA=" lacks the second padding sign.
TEST(ItemJson, TolerantDecoderEdgeCases)
{
    const QUuid known = uuid("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
    // Complete by itself, so when a list holding it comes out empty, the other entry is the cause.
    const char* goodField = R"({"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","label":"l","value":"v","secret":false})";
    struct Case
    {
        std::string json;
        std::function<void(const Item&)> check;
    };
    const Case cases[] = {
        {R"({"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"})", [&](const Item& i) { EXPECT_EQ(i.id, known); }},
        {R"({"id":"not-a-uuid","title":"t"})",
            [&](const Item& i) {
                // An unreadable id is replaced by a non-null one, and the rest of the item is
                // still read.
                EXPECT_FALSE(i.id.isNull());
                EXPECT_NE(i.id, known);
                EXPECT_EQ(i.title, "t");
            }},
        {R"({"kind":"Login"})", [](const Item& i) { EXPECT_EQ(i.kind, ItemKind::login); }},
        {R"({"kind":"car"})", [](const Item& i) { EXPECT_EQ(i.kind, ItemKind::login); }},
        {R"({"kind":3})", [](const Item& i) { EXPECT_EQ(i.kind, ItemKind::login); }},
        {R"({"kind":"wifi"})", [](const Item& i) { EXPECT_EQ(i.kind, ItemKind::wifi); }},
        {R"({"title":null,"username":7,"favorite":"true","trashed":1})",
            [](const Item& i) {
                // Mistyped values fall back to the default and aren't converted: 7 doesn't become
                // "7", and neither "true" nor 1 counts as true.
                EXPECT_EQ(i.title, "");
                EXPECT_EQ(i.username, "");
                EXPECT_FALSE(i.favorite);
                EXPECT_FALSE(i.trashed);
            }},
        {R"({"extra":[)" + std::string(goodField)
                + R"(,{"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","label":"l","value":"v"}],"title":"kept"})",
            [](const Item& i) {
                // The second entry has no "secret". One unreadable entry empties the whole list,
                // the good one included, but leaves other members alone.
                EXPECT_TRUE(i.extra.isEmpty());
                EXPECT_EQ(i.title, "kept");
            }},
        {R"({"extra":[)" + std::string(goodField) + "]}", [](const Item& i) { EXPECT_EQ(i.extra.size(), 1); }},
        {R"({"extra":[{"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","label":"l","value":"v","secret":true,"form":null}]})",
            [](const Item& i) {
                ASSERT_EQ(i.extra.size(), 1);
                // A null form reads as absent, whereas "yes" in the next case makes the field
                // unreadable and so empties the list.
                EXPECT_EQ(i.extra[0].form, std::nullopt);
            }},
        {R"({"extra":[{"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","label":"l","value":"v","secret":true,"form":"yes"}]})",
            [](const Item& i) { EXPECT_TRUE(i.extra.isEmpty()); }},
        {R"({"attachments":[{"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","name":"a.txt"}]})",
            [](const Item& i) { EXPECT_TRUE(i.attachments.isEmpty()); }},
        {R"({"attachments":[{"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","name":"a.txt","size":18446744073709551615}]})",
            [](const Item& i) { EXPECT_TRUE(i.attachments.isEmpty()) << "a size beyond 64 bits is unreadable"; }},
        {R"({"attachments":[{"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","name":"a.txt","size":9223372036854775808}]})",
            [](const Item& i) { EXPECT_TRUE(i.attachments.isEmpty()); }},
        {R"({"attachments":[{"id":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","name":"a.txt","size":9223372036854775807}]})",
            [](const Item& i) {
                // The limit is that of a signed 64-bit number: 9223372036854775807 is taken, and
                // one more empties the list.
                ASSERT_EQ(i.attachments.size(), 1);
                EXPECT_EQ(i.attachments[0].size, std::numeric_limits<qint64>::max());
            }},
        {R"({"passkeys":[{"rpID":"a","userName":"b","userHandle":"AA==","credentialID":"AA=","privateKey":"","created":1}]})",
            [](const Item& i) { EXPECT_TRUE(i.passkeys.isEmpty()); }},
        {R"({"urls":["a.test",3],"tags":["x"],"apps":"web:a.test"})",
            [](const Item& i) {
                // The number 3 costs urls its good entry too. A bare string in apps isn't taken as
                // a list of one.
                EXPECT_TRUE(i.urls.isEmpty());
                EXPECT_EQ(i.tags, QStringList {"x"});
                EXPECT_TRUE(i.apps.isEmpty());
            }},
        {R"({"created":0,"modified":1.5,"unknown":{"x":[1,2]}})",
            [](const Item& i) {
                // Zero is a real date and must not be mistaken for a missing one. The unknown key
                // is passed over.
                EXPECT_EQ(i.created, Date {0});
                EXPECT_EQ(i.modified, Date {1.5});
            }},
    };
    for (const Case& c : cases) {
        // The expectations sit in lambdas, so without this trace a failure wouldn't tell which
        // JSON it came from.
        SCOPED_TRACE(c.json);
        c.check(decode(c.json.c_str()));
    }
}

TEST(ItemJson, MissingOrUnreadableDatesAreTheDecodingTime)
{
    const Date before = Date::now();
    // A date of the wrong type, text or null, is treated like a missing one.
    for (const char* json : {"{}", R"({"created":"2024-01-01","modified":null})"}) {
        const Item item = decode(json);
        const Date after = Date::now();
        EXPECT_FALSE(item.id.isNull());
        EXPECT_EQ(item.kind, ItemKind::login);
        EXPECT_TRUE(item.title.isEmpty() && item.urls.isEmpty() && item.extra.isEmpty() && item.passkeys.isEmpty());
        EXPECT_FALSE(item.favorite || item.archived || item.trashed);
        EXPECT_GE(item.created, before);
        EXPECT_LE(item.created, after);
        // Both dates must be the same instant; reading the clock separately for each could make
        // them differ.
        EXPECT_EQ(item.modified, item.created);
    }
}

TEST(ItemJson, OnlyANonObjectFails)
{
    // "[{}]" shows that an object inside an array isn't unwrapped. An empty object, by contrast,
    // decodes, as the test above relies on.
    for (const char* json : {"[]", "[{}]", "\"item\"", "3", "null", "true"}) {
        EXPECT_FALSE(Item::fromJson(*Json::parse(json))) << json;
    }
}

TEST(ItemJson, StrictPartsRefuseMissingOrMistypedKeys)
{
    // The complete form comes first, so the refusals below can be put down to the one value
    // changed in each.
    EXPECT_TRUE(
        Attachment::fromJson(*Json::parse(R"({"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","name":"a","size":3})")));
    EXPECT_FALSE(
        Attachment::fromJson(*Json::parse(R"({"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","name":"a","size":"3"})")));
    // A fraction is refused, not cut to 3.
    EXPECT_FALSE(
        Attachment::fromJson(*Json::parse(R"({"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","name":"a","size":3.5})")));
    // A shortened id makes a field unreadable, whereas an item with a bad id gets another one.
    EXPECT_FALSE(Field::fromJson(*Json::parse(R"({"id":"0a1b2c3d","label":"l","value":"v","secret":false})")));
    EXPECT_FALSE(Field::fromJson(
        *Json::parse(R"({"id":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","label":"l","value":null,"secret":false})")));
    // An empty privateKey is acceptable; the last check drops "created" from this same text and is
    // refused.
    const char* passkey
        = R"({"rpID":"a.test","userName":"u","userHandle":"AAE=","credentialID":"Y3JlZA==","privateKey":"","created":5})";
    const auto decoded = Passkey::fromJson(*Json::parse(passkey));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->userHandle, QByteArray("\x00\x01", 2));
    EXPECT_EQ(decoded->credentialID, QByteArray("cred"));
    EXPECT_FALSE(Passkey::fromJson(*Json::parse(
        R"({"rpID":"a.test","userName":"u","userHandle":"AAE=","credentialID":"Y3JlZA==","privateKey":""})")));
}

// Python's json reads what we write, with the twenty keys in our order and the values intact.
TEST(ItemJson, PythonReadsOurFile)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 is not installed";
    }
    TempHome home;
    const Item item = fullItem();
    const QString path = home.filePath(QStringLiteral("item.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Json::dump(item.toJson()));
    // Closing flushes what QFile still buffers; Python could otherwise find the file empty or cut
    // short.
    file.close();

    // A missing form prints as "absent", which keeps it apart from a form written as null, printed
    // as None.
    const char* script = R"(
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)
print(",".join(d.keys()))
print(d["id"])
print(repr(d["created"]), d["extra"][0].get("form", "absent"), d["extra"][1]["form"], d["attachments"][0]["size"])
print(d["passkeys"][0]["userHandle"], d["title"])
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    // Also false when Python can't be started, not just after the 20 seconds.
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(lines.size(), 4);
    QStringList keys;
    for (const char* key : kItemKeys) {
        keys << QLatin1String(key);
    }
    EXPECT_EQ(lines[0], keys.join(u','));
    EXPECT_EQ(lines[1], QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D"));
    // Python's repr gives the shortest digits that read back as the same double, so this shows
    // that no precision was lost.
    EXPECT_EQ(lines[2], QStringLiteral("712345678.123456 absent True 5000000000"));
    // "AAH/" is base64 for the handle's bytes 00 01 ff.
    EXPECT_EQ(lines[3], QStringLiteral("AAH/ 내 은행 \"main\""));
}

TEST(Item, Subtitle)
{
    // For a login the username comes first and the first url stands in for it. The card below has
    // neither and falls back to the label of its kind.
    Item login;
    login.urls = {QStringLiteral("abc.test"), QStringLiteral("def.test")};
    EXPECT_EQ(login.subtitle(), QStringLiteral("abc.test"));
    login.username = QStringLiteral("kim");
    EXPECT_EQ(login.subtitle(), QStringLiteral("kim"));
    Item card;
    card.kind = ItemKind::card;
    EXPECT_EQ(card.subtitle(), QStringLiteral("신용카드"));
}

TEST(Item, Monogram)
{
    // The first letter wins, even after digits, spaces or an emoji; with no letter, the first
    // character stands, and empty text gives "?". An accent stays with its letter, and ß is kept
    // because its capital form would be two letters.
    const std::pair<const char*, const char*> table[] = {
        {"1password", "P"},
        {"123", "1"},
        {"", "?"},
        {"은행", "은"},
        {"  bank", "B"},
        {"émile", "É"},
        {"e\u0301mile", "E\u0301"},
        {"ßtraße", "ß"},
        {"\xf0\x9f\x94\x91 key", "K"},
        {"- ·", "-"},
    };
    for (const auto& [title, expected] : table) {
        EXPECT_EQ(Item(QString::fromUtf8(title)).monogram(), QString::fromUtf8(expected)) << title;
    }
}

TEST(Item, SearchRank)
{
    Item item(QStringLiteral("My Bank"));
    item.username = QStringLiteral("kim.minsu");
    // Covers a bare host, a full address and text that is no address. The last is searched as
    // written, so "not a" still matches.
    item.urls = {QStringLiteral("www.abc.test"), QStringLiteral("https://login.example.test/path?q=1"),
        QStringLiteral("not a url")};
    item.tags = {QStringLiteral("가족")};
    item.notes = QStringLiteral("bank card, PIN-reset\n비밀 메모");
    item.password = QStringLiteral("hunter2");
    // The second field is secret, so its value "zebra" must not be found, just as the password
    // isn't.
    item.extra = {Field {QUuid::createUuid(), QStringLiteral("Branch"), QStringLiteral("Gangnam"), false, std::nullopt},
        Field {QUuid::createUuid(), QStringLiteral("Secret"), QStringLiteral("zebra"), true, std::nullopt}};
    // Rank 0 is a title match or a blank query, 1 the username, host or tag, 2 the notes or a
    // plain extra field. Titles match anywhere ("y b"), but notes and extra fields match from the
    // start of a word: "car" finds "card", while "ard" and "nam" find nothing. The hyphen splits
    // words, so "reset" matches. Outer spaces and tabs are trimmed from the query, but a newline
    // isn't.
    const std::pair<const char*, std::optional<int>> table[] = {
        {"   ", 0},
        {" \t", 0},
        {"bank", 0},
        {"MY BANK", 0},
        {"y b", 0},
        {"\u3000bank\t", 0},
        {"KIM.MIN", 1},
        {"abc", 1},
        {"www", std::nullopt},
        {"example.test", 1},
        {"not a", 1},
        {"가족", 1},
        {"ard", std::nullopt},
        {"car", 2},
        {"CAR", 2},
        {"reset", 2},
        {"pin-re", std::nullopt},
        {"bank card", 2},
        {"비밀", 2},
        {"메", 2},
        {"branch", 2},
        {"gang", 2},
        {"nam", std::nullopt},
        {"zebra", std::nullopt},
        {"hunter", std::nullopt},
        {"\nbank", std::nullopt},
    };
    for (const auto& [query, expected] : table) {
        EXPECT_EQ(item.searchRank(QString::fromUtf8(query)), expected) << query;
    }
}

TEST(Item, SearchRankKeepsTheHostAsWritten)
{
    Item item(QStringLiteral("쇼핑"));
    // The second address carries a port, which isn't part of the searched host, so "8443" finds
    // nothing.
    item.urls = {QStringLiteral("https://WWW.Shop.test/cart"), QStringLiteral("ISTANBUL.test:8443")};
    // "www." is dropped only as written in small letters; the rest compares without case.
    EXPECT_EQ(item.searchRank(QStringLiteral("www")), 1);
    EXPECT_EQ(item.searchRank(QStringLiteral("shop.TEST")), 1);
    EXPECT_EQ(item.searchRank(QStringLiteral("8443")), std::nullopt);

    // Under Turkish rules the capital I of the stored host folds to a dotless i.
    const QLocale before;
    // The default locale holds for the whole process. The result is stored first and checked after
    // the old locale is back, so later tests don't run under Turkish rules.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const auto dotless = item.searchRank(QStringLiteral("ıstanbul"));
    QLocale::setDefault(before);
    EXPECT_EQ(dotless, 1);
}

} // namespace
