/*
 * Runs NativeMessageLoop over a NativeMessageStream whose read and write callbacks work on memory
 * instead of pipes. serve() feeds scripted pieces in, records the requests that reach the handler,
 * and keeps the written bytes and the status of run(). The tests then compare those three with
 * expected frames, built by frame() or split again by replyBodies(). They vary how the bytes are
 * cut up, how long the prefix claims the body is and what the body holds; the last one checks the
 * stream's own framing without a loop.
 */
#include "shared/browser/NativeMessageLoop.h"
#include "shared/browser/NativeMessageStream.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The four bytes are copied as they lie in memory, so the prefix has the byte order of the machine
// running the test. The copy fills the whole uninitialized buffer.
QByteArray lengthPrefix(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

QByteArray frame(const QByteArray& body)
{
    return lengthPrefix(quint32(body.size())) + body;
}

// Input handed out in the given pieces, one piece (or less) per read, as a pipe would.
struct ScriptedInput
{
    std::vector<QByteArray> pieces;
    size_t next = 0;
    qsizetype offset = 0;
    int reads = 0;

    // A return of 0 means the script has run out, which the loop takes as end of input. A read
    // never crosses a piece boundary: with a 5-byte piece and maxLength 4, the first call gives 4
    // bytes, the second gives 1, and the third starts the following piece.
    qint64 read(char* data, qint64 maxLength)
    {
        ++reads;
        // A used-up piece is left behind only when the next read begins, so `next` still names the
        // piece read last. The loop also passes over empty pieces, which would otherwise return 0
        // and look like the end.
        while (next < pieces.size() && offset == pieces[next].size()) {
            ++next;
            offset = 0;
        }
        if (next == pieces.size()) {
            return 0;
        }
        const qint64 n = std::min<qint64>(maxLength, pieces[next].size() - offset);
        std::memcpy(data, pieces[next].constData() + offset, size_t(n));
        offset += n;
        return n;
    }
};

// Splits `bytes` into pieces of `size` bytes.
std::vector<QByteArray> pieces(const QByteArray& bytes, qsizetype size)
{
    std::vector<QByteArray> result;
    // `size` must be positive or the loop would not advance. The last piece may be shorter, as
    // mid() stops at the end: 48 bytes in fives give nine full pieces and one of 3.
    for (qsizetype i = 0; i < bytes.size(); i += size) {
        result.push_back(bytes.mid(i, size));
    }
    return result;
}

struct Served
{
    int status = -1;
    QByteArray output;
    std::vector<Json::Value> requests;
};

// The callbacks and the handler refer to locals of this function, so the loop has to finish before
// it returns.
Served serve(std::vector<QByteArray> input, const QString& envelopeKey = QString())
{
    Served served;
    ScriptedInput source {std::move(input)};
    NativeMessageStream stream([&](char* d, qint64 n) { return source.read(d, n); },
        [&](const char* d, qint64 n) {
            served.output.append(d, n);
            return true;
        });
    NativeMessageLoop loop(
        stream,
        [&](const Json::Value& request) {
            // Stored before the reply is built, so "n" counts this request too and the first reply
            // says 1.
            served.requests.push_back(request);
            return Json::Value {{"ok", true}, {"n", served.requests.size()}};
        },
        envelopeKey);
    served.status = loop.run();
    return served;
}

// The reply frames of `output`, which must hold whole frames only.
std::vector<QByteArray> replyBodies(const QByteArray& output)
{
    std::vector<QByteArray> bodies;
    qsizetype at = 0;
    while (at < output.size()) {
        quint32 length = 0;
        EXPECT_GE(output.size() - at, 4);
        std::memcpy(&length, output.constData() + at, 4);
        // mid() gives fewer bytes when the output ends early, and the size check after it reports
        // that.
        bodies.push_back(output.mid(at + 4, length));
        EXPECT_EQ(bodies.back().size(), qsizetype(length));
        at += 4 + length;
    }
    return bodies;
}

TEST(BrowserFraming, MessageSplitOverManyReadsIsReadWhole)
{
    const QByteArray body = R"({"action":"list","url":"https://shop.test/"})";
    // The frame is 48 bytes long. Size 1 spreads the length itself over four reads, while sizes 5
    // and 7 put the length and the start of the body in the same piece.
    for (qsizetype size : {1, 3, 5, 7}) {
        const Served served = serve(pieces(frame(body), size));
        ASSERT_EQ(served.requests.size(), 1u) << size;
        EXPECT_EQ(served.requests[0], *Json::parse(body));
        EXPECT_EQ(served.output, frame(R"({"ok":true,"n":1})"));
        EXPECT_EQ(served.status, 0);
    }
}

TEST(BrowserFraming, TwoMessagesInOneReadAreAnsweredInOrder)
{
    // Both frames lie in one piece, so bytes following the first frame must be kept for the second
    // request.
    const Served served = serve({frame(R"({"action":"peek"})") + frame(R"({"action":"lock"})")});
    ASSERT_EQ(served.requests.size(), 2u);
    EXPECT_EQ(served.requests[0]["action"], "peek");
    EXPECT_EQ(served.requests[1]["action"], "lock");
    EXPECT_EQ(replyBodies(served.output), (std::vector<QByteArray> {R"({"ok":true,"n":1})", R"({"ok":true,"n":2})"}));
}

TEST(BrowserFraming, CutShortInputIsNeverParsedNorAnswered)
{
    struct Case
    {
        const char* name;
        std::vector<QByteArray> input;
        size_t answered;
    };
    // Byte strings holding zeros are given an explicit length, since a plain C string would end at
    // the first zero. The fourth case promises 20 bytes and delivers 17.
    const Case cases[] = {
        {"no input at all", {}, 0},
        {"length of one byte", {QByteArray("\x05", 1)}, 0},
        {"length of three bytes", {QByteArray("\x05\0\0", 3)}, 0},
        {"body shorter than its length", {lengthPrefix(20), QByteArray(R"({"action":"lock"})")}, 0},
        {"second frame cut short", {frame("{}"), lengthPrefix(9), QByteArray("{}")}, 1},
        // The largest length allowed is read, not refused; here the input ends long before it.
        {"largest allowed length, then end", {lengthPrefix(NativeMessageStream::kMaxRequestLength), QByteArray("{}")},
            0},
    };
    for (const Case& c : cases) {
        const Served served = serve(c.input);
        EXPECT_EQ(served.requests.size(), c.answered) << c.name;
        EXPECT_EQ(replyBodies(served.output).size(), c.answered) << c.name;
        // Input that ends inside a frame still counts as an ordinary end, unlike an oversized
        // length, which gives status 1.
        EXPECT_EQ(served.status, 0) << c.name;
    }
}

TEST(BrowserFraming, OversizedLengthIsRefusedWithoutReadingTheBody)
{
    // Length and body are separate pieces so that `next` can tell them apart: it stays 0 after the
    // length is read and becomes 1 on any later read.
    ScriptedInput source {{lengthPrefix(NativeMessageStream::kMaxRequestLength + 1), QByteArray("{}")}};
    QByteArray output;
    bool handled = false;
    NativeMessageStream stream([&](char* d, qint64 n) { return source.read(d, n); },
        [&](const char* d, qint64 n) {
            output.append(d, n);
            return true;
        });
    NativeMessageLoop loop(stream, [&](const Json::Value&) {
        handled = true;
        return Json::Value {{"ok", true}};
    });
    EXPECT_EQ(loop.run(), 1);
    EXPECT_FALSE(handled);
    EXPECT_EQ(source.next, 0u) << "the body must stay unread";
    // The prefix counts UTF-8 bytes, not characters, which differ for this Korean text.
    EXPECT_EQ(output, frame(QByteArray::fromStdString(R"({"ok":false,"error":"요청이 너무 커요"})")));
}

TEST(BrowserFraming, BodiesThatAreNoObjectBecomeTheEmptyRequest)
{
    // Even the zero-length body gets one request and one reply, so the browser side is not left
    // waiting for an answer.
    for (const char* body : {"", "not json", "{\"action\":", "[1,2]", "\"peek\"", "7", "null"}) {
        const Served served = serve({frame(body)});
        ASSERT_EQ(served.requests.size(), 1u) << body;
        EXPECT_EQ(served.requests[0], Json::Value::object()) << body;
        EXPECT_EQ(replyBodies(served.output).size(), 1u) << body;
    }
}

TEST(BrowserFraming, EnvelopeUnwrapsTheMessageAndWrapsTheReply)
{
    struct Case
    {
        const char* body;
        const char* request;
    };
    // Only an object found under the key of an outer object is passed on. A bare request without
    // the envelope counts as empty, and the reply is wrapped in every case.
    const Case cases[] = {
        {R"({"message":{"action":"list","url":"a.test"}})", R"({"action":"list","url":"a.test"})"},
        {R"({"message":"list"})", "{}"},
        {R"({"message":[{"action":"list"}]})", "{}"},
        {R"({"action":"list"})", "{}"},
        {R"([{"message":{"action":"list"}}])", "{}"},
        {"garbage", "{}"},
    };
    for (const Case& c : cases) {
        const Served served = serve({frame(c.body)}, QStringLiteral("message"));
        ASSERT_EQ(served.requests.size(), 1u) << c.body;
        EXPECT_EQ(served.requests[0], *Json::parse(c.request)) << c.body;
        EXPECT_EQ(served.output, frame(R"({"message":{"ok":true,"n":1}})")) << c.body;
    }
}

TEST(BrowserFraming, WritesLengthInNativeOrderBeforeTheBody)
{
    // 300 is 1 * 256 + 44, so two length bytes are non-zero and a swapped order would show.
    const QByteArray body(300, 'x');
    const QByteArray bytes = NativeMessageStream::frame(body);
    ASSERT_EQ(bytes.size(), 304);
    EXPECT_EQ(bytes.left(4), QByteArray("\x2c\x01\0\0", 4)); // 300, little-endian on our processors
    EXPECT_EQ(bytes.mid(4), body);
}

} // namespace
