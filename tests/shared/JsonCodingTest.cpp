/*
 * Pins down how the Json helpers write and read UUIDs, base64, dates and integers, and which input
 * they refuse. The readers tested here return an optional, so a refusal shows as an empty result
 * and not as a default value. Two tests send an encoded Item through both the tree reader
 * (Json::parse, then Item::fromJson) and the simdjson reader (ItemDom), because the two must agree
 * on the same bytes. The last tests cover the nesting limit and zero bytes in the text.
 */
#include "shared/JsonCoding.h"

#include "shared/items/Item.h"
#include "shared/items/ItemDom.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(JsonCoding, UuidIsWrittenUpperAndReadInEitherCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"));
    EXPECT_EQ(Json::uuidText(id), QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D"));
    EXPECT_EQ(Json::parseUuid(QStringLiteral("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d")), id);
    EXPECT_EQ(Json::parseUuid(QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D")), id);
    // Besides the empty text, each of these is a valid UUID with one thing wrong: braces, no
    // dashes, a `g` that is no hex digit, or an underscore in place of the last dash.
    for (const char* bad : {"", "{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}", "0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d",
             "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5g", "0a1b2c3d-4e5f-6a7b-8c9d_0e1f2a3b4c5d"}) {
        EXPECT_FALSE(Json::parseUuid(QString::fromLatin1(bad))) << bad;
    }
}

TEST(JsonCoding, UuidTextIsQtsUpperCasedText)
{
    // The nil UUID and the one whose groups all start with zeros would expose a writer that drops
    // leading zeros. The random ones then cover other digits.
    QList<QUuid> ids {QUuid(), QUuid::fromString(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")),
        QUuid::fromString(QStringLiteral("00000001-0002-0003-0405-060708090a0b"))};
    for (int i = 0; i < 200; ++i) {
        ids.append(QUuid::createUuid());
    }
    for (const QUuid& id : ids) {
        EXPECT_EQ(Json::uuidText(id), id.toString(QUuid::WithoutBraces).toUpper());
    }
}

TEST(JsonCoding, Base64IsStrict)
{
    // The bytes 68 69 3f split into the 6-bit values 26, 6, 36 and 63. The last one is `/` in the
    // standard alphabet, where the URL-safe one has `_`.
    EXPECT_EQ(Json::base64("hi?"), QStringLiteral("aGk/"));
    EXPECT_EQ(Json::fromBase64("aGk/"), QByteArray("hi?"));
    EXPECT_EQ(Json::fromBase64("aGk="), QByteArray("hi"));
    EXPECT_EQ(Json::fromBase64(""), QByteArray());
    // `aGl=` has the right shape, but `l` is 37 (100101) and its two lowest bits belong to no
    // byte. A lenient decoder would drop them and read "hi", giving two spellings for the same
    // bytes.
    for (const char* bad : {"aGk", "aG k=", "aGk_", "a===", "aGk=\n", "aGl="}) {
        EXPECT_FALSE(Json::fromBase64(bad)) << bad;
    }
}

TEST(JsonCoding, DumpKeepsKeyOrderCompactAndSurvivesBadUtf8)
{
    Json::Value v;
    v["z"] = 1;
    // A lone 0xff is not valid UTF-8. It comes out as U+FFFD (ef bf bd) and the dump does not
    // fail.
    v["a"] = "\xff";
    EXPECT_EQ(Json::dump(v), QByteArray("{\"z\":1,\"a\":\"\xef\xbf\xbd\"}"));
    EXPECT_FALSE(Json::parse("{\"a\":"));
    EXPECT_TRUE(Json::parse("[1,2]"));
}

TEST(JsonCoding, TypedReadersRefuseOtherTypes)
{
    const auto v = *Json::parse(R"({"s":"x","b":true,"i":3,"f":2.5,"w":4.0,"d":0})");
    EXPECT_EQ(Json::string(v, "s"), QStringLiteral("x"));
    EXPECT_FALSE(Json::string(v, "b"));
    EXPECT_EQ(Json::boolean(v, "b"), true);
    EXPECT_FALSE(Json::boolean(v, "i"));
    EXPECT_EQ(Json::integer(v, "i"), 3);
    // 4.0 has no fraction, so it counts as the integer 4, while 2.5 is refused and not cut to 2.
    EXPECT_EQ(Json::integer(v, "w"), 4);
    EXPECT_FALSE(Json::integer(v, "f"));
    EXPECT_EQ(Json::date(v, "f"), Date {2.5});
    // A Date counts seconds from the start of 2001 UTC, so a stored 0 is Unix time 978307200.
    EXPECT_EQ(Json::date(v, "d")->unix(), 978307200.0);
    EXPECT_FALSE(Json::string(v, "missing"));
    // Looking up a key in something that is not an object gives nothing.
    EXPECT_FALSE(Json::string(Json::Value::array(), "s"));
}

} // namespace

namespace {

// U+FEFF at the start of a text is a character (a password may begin with it), not a byte order mark:
// every reader of stored JSON keeps it, however many there are.
TEST(JsonCoding, ALeadingZeroWidthNoBreakSpaceSurvivesEveryReader)
{
    Item item(QStringLiteral("bom"));
    // One mark before text, a text made of two marks only, and one at the end. A reader that
    // strips a single mark would fail on the first two.
    for (const QString& text : {QString(QChar(0xFEFF)) + QStringLiteral("pw"), QString(2, QChar(0xFEFF)),
             QStringLiteral("pw") + QChar(0xFEFF)}) {
        item.password = text;
        item.urls = {QString(QChar(0xFEFF)) + QStringLiteral("https://a.test/")};
        const QByteArray bytes = item.encoded();

        const auto tree = Json::parse(bytes);
        ASSERT_TRUE(tree);
        const auto fromTree = Item::fromJson(*tree);
        ASSERT_TRUE(fromTree);
        EXPECT_EQ(fromTree->password, text);
        EXPECT_EQ(fromTree->urls, item.urls);

        // The parser owns the memory that `root` points into, so it has to stay alive until the
        // item has been read.
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        ASSERT_FALSE(ItemDom::parse(parser, bytes).get(root));
        const auto fromDom = ItemDom::item(root);
        ASSERT_TRUE(fromDom);
        EXPECT_EQ(*fromDom, *fromTree);
    }
}

} // namespace

namespace {

// An integer from outside is read exactly or not at all: past its type it never wraps or rounds into
// a real value, and the tree and the DOM reader of items agree on every case.
TEST(JsonCoding, IntegersOutsideTheirTypeAreRefusedNotWrapped)
{
    struct Case
    {
        const char* text {};
        std::optional<qint64> expected;
    };
    // The accepted values reach both ends of qint64, and 9007199254740992.0 is 2^53, written as a
    // double but still whole. 9.3e18 is whole too, yet lies just above 2^63 (about 9.22e18).
    const Case cases[] = {
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"-7", -7},
        {"4.0", 4},
        {"9007199254740992.0", 9007199254740992},
        {"9223372036854775808", std::nullopt}, // 2^63
        {"18446744073709551609", std::nullopt}, // 2^64 - 7, not -7
        {"18446744073709551616", std::nullopt}, // 2^64
        {"-9223372036854775809", std::nullopt}, // -2^63 - 1
        {"1e30", std::nullopt},
        {"-1e30", std::nullopt},
        {"9.3e18", std::nullopt},
        {"3.5", std::nullopt},
        {"\"3\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto document = Json::parse(QByteArray(R"({"n":)") + c.text + "}");
        ASSERT_TRUE(document) << c.text;
        EXPECT_EQ(Json::integer(*document, "n"), c.expected) << c.text;
        // The same number is read through both overloads: by key from the object, and directly
        // from the value.
        EXPECT_EQ(Json::integer(document->at("n")), c.expected) << c.text;

        Item item(QStringLiteral("a"));
        item.attachments = {{QUuid::createUuid(), QStringLiteral("f"), 1}};
        QByteArray bytes = item.encoded();
        // The replacement below changes every match, so the pattern must occur exactly once.
        // Otherwise another field could be altered, or nothing at all, and the case would prove
        // nothing.
        ASSERT_EQ(bytes.count("\"size\":1"), 1);
        bytes.replace("\"size\":1", QByteArray("\"size\":") + c.text);
        const auto fromTree = Item::fromJson(*Json::parse(bytes));
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        // `root` is set only when the parse succeeds, so ItemDom::item must not be called after a
        // failure.
        const bool domRead = !ItemDom::parse(parser, bytes).get(root);
        const auto fromDom = domRead ? ItemDom::item(root) : std::nullopt;
        if (c.expected) {
            ASSERT_TRUE(fromTree && fromDom) << c.text;
            EXPECT_EQ(fromTree->attachments.at(0).size, *c.expected) << c.text;
            EXPECT_EQ(fromDom->attachments.at(0).size, *c.expected) << c.text;
        } else {
            // Items are read tolerantly: the unreadable attachment is left out. A document simdjson
            // refuses whole goes to the tree reader.
            ASSERT_TRUE(fromTree) << c.text;
            EXPECT_TRUE(fromTree->attachments.isEmpty()) << c.text;
            EXPECT_TRUE(!fromDom || fromDom->attachments.isEmpty()) << c.text;
        }
    }
}

TEST(JsonCoding, IntegerInRefusesWhatItsTypeCannotHold)
{
    // A plain cast to quint16 would turn -1 into 65535 and 65536 into 0, both of which look like
    // real values.
    const auto document = *Json::parse("[2147483647,2147483648,-2147483649,-1,65535,65536]");
    EXPECT_EQ(Json::integerIn<int>(document.at(0)), 2147483647);
    EXPECT_FALSE(Json::integerIn<int>(document.at(1)));
    EXPECT_FALSE(Json::integerIn<int>(document.at(2)));
    EXPECT_FALSE(Json::integerIn<quint16>(document.at(3)));
    EXPECT_EQ(Json::integerIn<quint16>(document.at(4)), 65535);
    EXPECT_FALSE(Json::integerIn<quint16>(document.at(5)));
}

} // namespace

TEST(JsonCoding, DepthCountsBracketsOutsideStringsOnly)
{
    const QByteArray deepest = QByteArray(Json::kMaxDepth, '[') + QByteArray(Json::kMaxDepth, ']');
    const QByteArray tooDeep = '[' + deepest + ']';
    // One bracket over the limit and never closed. Inside a string it must count for nothing,
    // outside it must go over the limit.
    const QByteArray brackets(Json::kMaxDepth + 1, '[');
    // Only depth is judged here, not validity: some of these texts are not JSON and are still
    // within the limit.
    const struct
    {
        QByteArray text;
        bool within;
    } cases[] = {
        {deepest, true},
        {tooDeep, false},
        {"[\"" + brackets + "\"]", true},
        // Escaped quotes do not end the string; an even run of backslashes before a quote does.
        {"[\"\\\"" + brackets + "\"]", true},
        {"[\"\\\\\\\"" + brackets + "\"]", true},
        {"[\"\\\\\"" + brackets + "\"]", false},
        {"[\"a\\\\\\\\\"," + brackets, false},
        {"[\"\",\"\"," + brackets, false},
        {"{\"k\\\"\":\"" + brackets + "\"}", true},
        // A string never closed hides everything after it.
        {"[\"" + brackets, true},
        {"[\"\\", true},
        {brackets.left(Json::kMaxDepth) + "\"\\\"\"" + "[", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Json::withinDepth(c.text), c.within) << c.text.left(40).toStdString();
    }
}

TEST(JsonCoding, AZeroByteIsNoEndOfTheText)
{
    // The lengths are given because a QByteArray made from a plain literal would stop at the first
    // zero byte, and the test would see only the part before it.
    for (const QByteArray& text :
        {QByteArray("{\"a\":1}\0garbage", 15), QByteArray("{\"a\":\0 1}", 9), QByteArray("\0{}", 3)}) {
        EXPECT_EQ(Json::parse(text), std::nullopt) << text.toHex().toStdString();
    }
    // The escaped form is six ordinary characters in the text, so it is allowed.
    EXPECT_TRUE(Json::parse(QByteArray(R"({"a":"\u0000"})")).has_value());
}
