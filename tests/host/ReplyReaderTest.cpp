/*
 * Checks how a byte stream is split into reply items, which texts count as a JSON object, and how
 * the relay's deadlines are parsed and moved. The stream cases are built from four-byte words and
 * length-prefixed bodies, then driven through feed(), state() and next(): a finished item needs
 * next() before more is fed, while a refusal is final and leaves the rest untaken. The deadline
 * cases get their text and time points directly, so nothing here opens a socket or waits on a
 * clock.
 */
#include "host/relay/ReplyReader.h"

#include "host/HostSocket.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// What the relay accepts from the application's socket: whole reply frames a browser takes, and the
// application's notices; anything else ends the stream.
namespace ReplyReaderCases {

using State = ReplyReader::State;

std::string word(std::uint32_t value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::string framed(const std::string& body)
{
    return word(std::uint32_t(body.size())) + body;
}

// Feeds `bytes` in pieces of `piece` bytes; returns each item it ended with and what was left over.
struct Read
{
    std::vector<State> items;
    std::vector<std::string> bodies;
    std::size_t leftOver = 0;
};

// feed() may take less than it is offered when an item ends inside the piece, so `at` moves by
// what was taken and the remainder is offered again after next(). Two notices in one large piece
// therefore need two feeds of 4 bytes each.
Read readAll(const std::string& bytes, std::size_t piece)
{
    ReplyReader reader;
    Read read;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t size = std::min(piece, bytes.size() - at);
        const std::size_t taken = reader.feed(bytes.data() + at, size);
        EXPECT_LE(taken, size);
        at += taken;
        if (reader.state() == State::reading) {
            EXPECT_EQ(taken, size); // it takes all it may before an item ends
            continue;
        }
        read.items.push_back(reader.state());
        if (reader.state() == State::reply) {
            read.bodies.push_back(reader.body());
        }
        if (reader.state() == State::refused) {
            break;
        }
        reader.next();
    }
    read.leftOver = bytes.size() - at;
    // Bytes that stop in the middle of an item add a last `reading`. A refusal also comes through
    // here, and inItem() has to be false then, or the refused cases would end with an extra item.
    if (reader.inItem()) {
        read.items.push_back(State::reading);
    }
    return read;
}

TEST(ReplyReader, ReadsNoticesAndWholeRepliesAndRefusesTheRest)
{
    const std::string reply = R"({"ok":true,"items":[]})";
    // The text around the filler is 8 bytes, 6 before and 2 after, which makes the body exactly as
    // long as the limit.
    const std::string atLimit = "{\"a\":\"" + std::string(ReplyReader::kMaxReplyLength - 8, 'x') + "\"}";
    ASSERT_EQ(atLimit.size(), ReplyReader::kMaxReplyLength);
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<State> items;
        // Shows how early a refusal came: the 28-byte HTTP answer is refused on its first 4 bytes,
        // read as a length, and leaves 24, while `hello` is taken whole before it is refused and
        // leaves 0.
        std::size_t leftOver = 0;
    };
    const Case cases[] = {
        {"the greeting, a notice and a reply",
            word(HostSocket::kAcceptedNotice) + word(HostSocket::kOwnerWaitNotice) + framed(reply),
            {State::accepted, State::ownerWait, State::reply}},
        {"a reply at the browser's limit", framed(atLimit), {State::reply}},
        {"a reply over the limit: refused at its length", framed(atLimit + " "), {State::refused}, atLimit.size() + 1},
        {"an HTTP answer", "HTTP/1.1 400 Bad Request\r\n\r\n", {State::refused}, 24},
        {"a body that is not JSON", framed("hello"), {State::refused}},
        {"a JSON array", framed("[1,2]"), {State::refused}},
        {"an empty body", framed(""), {State::refused}},
        {"a body cut short", framed(reply).substr(0, 10), {State::reading}},
        {"a length cut short", word(HostSocket::kAcceptedNotice).substr(0, 3), {State::reading}},
        {"invalid UTF-8", framed("{\"a\":\"\xC0\xAF\"}"), {State::refused}},
        {"a refusal ends the stream", framed("nope") + framed(reply), {State::refused}, reply.size() + 4},
    };
    for (const Case& c : cases) {
        // Pieces of 1 and 3 cut the four-byte words across feeds; the items must come out the same
        // however the bytes arrive.
        for (const std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(64 * 1024)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Read read = readAll(c.bytes, piece);
            EXPECT_EQ(read.items, c.items);
            EXPECT_EQ(read.leftOver, c.leftOver);
            for (const std::string& body : read.bodies) {
                EXPECT_TRUE(body == reply || body == atLimit);
            }
        }
    }
}

// Feeding no more than wanted() must stop exactly at an item's end: the greeting is 4 bytes and
// the reply 4 + 2, so `at` is 10 after two items and `after` is still unread.
TEST(ReplyReader, AReaderOfWhatItWantsNeverReadsPastAnItem)
{
    const std::string bytes = word(HostSocket::kAcceptedNotice) + framed("{}") + "after";
    ReplyReader reader;
    std::size_t at = 0;
    std::vector<State> items;
    while (items.size() < 2) {
        ASSERT_GT(reader.wanted(), 0u);
        at += reader.feed(bytes.data() + at, reader.wanted());
        if (reader.state() != State::reading) {
            items.push_back(reader.state());
            reader.next();
        }
    }
    EXPECT_EQ(items, (std::vector<State> {State::accepted, State::reply}));
    EXPECT_EQ(bytes.substr(at), "after");
}

TEST(ReplyReader, TakesOnlyOneJsonObjectInWellFormedUtf8)
{
    struct Case
    {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{ \"a\" : [ 1 , -2.5e+3, 0, 0.5E-1, true, false, null, \"\\u00e9\\ud83d\\ude00\\n\\\"\" ] } ", true},
        {R"({"a":{"b":{"c":[[],{}]}},"d":"한글 /\\/"})", true},
        {"{\"a\":\"\xF0\x9F\x98\x80\"}", true},
        {"{", false},
        {"{}}", false},
        {"{} {}", false},
        {R"({"a"})", false},
        {R"({"a":})", false},
        {R"({"a":1,})", false},
        {R"({"a":[1,]})", false},
        {R"({,})", false},
        {R"({"a":01})", false},
        {R"({"a":1.})", false},
        {R"({"a":.5})", false},
        {R"({"a":1e})", false},
        {R"({"a":-})", false},
        {R"({"a":tru})", false},
        {R"({'a':1})", false},
        {R"({"a":"\q"})", false},
        {R"({"a":"\u12"})", false},
        {R"({"a":"\ud800"})", false},
        {R"({"a":"\udc00\ud800"})", false},
        {R"({"a":"\ud800\u0041"})", false},
        {"{\"a\":\"\x01\"}", false},
        {"{\"a\":\"\xED\xA0\x80\"}", false}, // a surrogate written as UTF-8
        {"{\"a\":\"\xF4\x90\x80\x80\"}", false}, // above U+10FFFF
        {"{\"a\":\"\xE0\x80\xAF\"}", false}, // overlong
        {"{\"a\":\"\xE2\x82\"}", false}, // cut short
        {"\xEF\xBB\xBF{}", false}, // a byte-order mark is no JSON
        {"[]", false},
        {"\"x\"", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReplyReader::isJsonObjectText(c.text), c.accepted);
    }
    // Nesting as deep as the text allows, without recursion.
    const std::size_t depth = 400'000;
    // A parser that called itself once per level would likely run out of stack here. In the second
    // text the closing brace meets an open array, so the kind of each open level has to be
    // remembered.
    EXPECT_TRUE(ReplyReader::isJsonObjectText("{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}"));
    EXPECT_FALSE(ReplyReader::isJsonObjectText("{\"a\":" + std::string(depth, '[') + "}"));
}

// The text counts as a whole or not at all: a missing, extra, signed or malformed number, or one
// too big for 32 bits, gives the defaults for all four, never a mix. Zeros are valid values.
TEST(RelayDeadlines, TheTestSeamNamesAllFourOrNone)
{
    const HostSocket::RelayDeadlines usual;
    struct Case
    {
        const char* text {};
        HostSocket::RelayDeadlines expected;
    };
    const Case cases[] = {
        {nullptr, usual},
        {"1,2,3,4", {1, 2, 3, 4}},
        {"0,0,0,0", {0, 0, 0, 0}},
        {"1,2,3", usual},
        {"1,2,3,4,5", usual},
        {"1,2,3,4x", usual},
        {"a,2,3,4", usual},
        {"-1,2,3,4", usual},
        {"", usual},
        {"1,2,3,99999999999", usual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        const HostSocket::RelayDeadlines read = HostSocket::relayDeadlines(c.text);
        EXPECT_EQ(read.acceptMs, c.expected.acceptMs);
        EXPECT_EQ(read.replyMs, c.expected.replyMs);
        EXPECT_EQ(read.ownerGapMs, c.expected.ownerGapMs);
        EXPECT_EQ(read.ownerLimitMs, c.expected.ownerLimitMs);
    }
}

TEST(RelayDeadlines, TheOwnersWaitReplacesTheReplyDeadlineUpToItsLimit)
{
    using namespace std::chrono;
    const HostSocket::RelayDeadlines deadlines {2'000, 20'000, 10'000, 60'000};
    const steady_clock::time_point sent {seconds(1000)};
    HostSocket::ReplyDeadline deadline(deadlines, sent);
    EXPECT_EQ(deadline.at(), sent + seconds(20));
    // Each notice gives the owner's window the gap from then, even past the reply's deadline.
    deadline.ownerWaits(sent + seconds(1));
    // A notice can also bring the deadline forward: 1 s plus the 10 s gap is 11 s, sooner than the
    // 20 s it replaces.
    EXPECT_EQ(deadline.at(), sent + seconds(11));
    deadline.ownerWaits(sent + seconds(19));
    EXPECT_EQ(deadline.at(), sent + seconds(29));
    // Never past the limit, however often the application says so.
    deadline.ownerWaits(sent + seconds(55));
    // 55 + 10 would be 65 s, but the 60 s limit counts from sending and not from the last notice.
    EXPECT_EQ(deadline.at(), sent + seconds(60));
}

} // namespace ReplyReaderCases
