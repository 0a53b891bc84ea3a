/*
 * Answers framed JSON requests strictly in turn: run() reads a frame, replyBody() parses it,
 * unwraps the envelope if a key was given and calls the handler, and the encoded reply is written
 * before the next read. The errors made here pass through encode() too, so they travel in the same
 * envelope as the handler's replies.
 */
#include "shared/browser/NativeMessageLoop.h"

#include "shared/browser/NativeMessageRequest.h"

NativeMessageLoop::NativeMessageLoop(NativeMessageStream& stream, Handler handler, QString envelopeKey)
    : m_stream(stream)
    , m_handler(std::move(handler))
    , m_envelopeKey(std::move(envelopeKey))
{ }

Json::Value NativeMessageLoop::errorReply(const QString& text)
{
    return Json::Value {{"ok", false}, {"error", Json::str(text)}};
}

Json::Value NativeMessageLoop::tooLargeReply()
{
    return errorReply(QStringLiteral("요청이 너무 커요"));
}

Json::Value NativeMessageLoop::tooDeepReply()
{
    return errorReply(QStringLiteral("요청이 너무 깊게 중첩되어 있어요"));
}

Json::Value NativeMessageLoop::replyTooLargeReply()
{
    return errorReply(QStringLiteral("답이 너무 커서 보낼 수 없어요"));
}

QByteArray NativeMessageLoop::encode(const Json::Value& reply) const
{
    if (m_envelopeKey.isEmpty()) {
        return Json::dump(reply);
    }
    Json::Value envelope = Json::Value::object();
    envelope[Json::str(m_envelopeKey)] = reply;
    return Json::dump(envelope);
}

// Text that is not valid JSON is not refused here. Like a non-object or an envelope without the
// key, it reaches the handler as the empty object, so the handler must cope with every field being
// absent.
QByteArray NativeMessageLoop::replyBody(const QByteArray& requestBody) const
{
    const NativeMessageRequest parsed = NativeMessageRequest::parse(requestBody);
    if (parsed.status == NativeMessageRequest::Status::tooDeep) {
        return encode(tooDeepReply());
    }
    // This points into `parsed` and is not a copy, so `parsed` has to live until the handler has
    // returned.
    const Json::Value* request = parsed.status == NativeMessageRequest::Status::parsed ? &parsed.value : nullptr;
    if (request && !m_envelopeKey.isEmpty()) {
        const std::string key = Json::str(m_envelopeKey);
        request = request->is_object() && request->contains(key) ? &request->at(key) : nullptr;
    }
    static const Json::Value empty = Json::Value::object();
    const QByteArray reply = encode(m_handler(request && request->is_object() ? *request : empty));
    // The browser would drop the connection instead: a short error still answers the request.
    return reply.size() <= NativeMessageStream::kMaxReplyLength ? reply : encode(replyTooLargeReply());
}

int NativeMessageLoop::run()
{
    for (;;) {
        const NativeMessageStream::Frame frame = m_stream.read();
        switch (frame.status) {
        case NativeMessageStream::Status::endOfInput:
        case NativeMessageStream::Status::truncated:
            return 0;
        case NativeMessageStream::Status::oversized:
            // The body is still in the stream, and another read would take its first four bytes
            // for a length.
            m_stream.write(encode(tooLargeReply()));
            return 1;
        case NativeMessageStream::Status::message:
            break;
        }
        if (!m_stream.write(replyBody(frame.body))) {
            return 0; // the browser is gone
        }
    }
}
