#include "shared/NativeMessageLoop.h"

NativeMessageLoop::NativeMessageLoop(NativeMessageStream& stream, Handler handler, QString envelopeKey)
    : m_stream(stream)
    , m_handler(std::move(handler))
    , m_envelopeKey(std::move(envelopeKey))
{ }

Json::Value NativeMessageLoop::tooLargeReply()
{
    return Json::Value {{"ok", false}, {"error", Json::str(QStringLiteral("요청이 너무 커요"))}};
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

QByteArray NativeMessageLoop::replyBody(const QByteArray& requestBody) const
{
    const std::optional<Json::Value> parsed = Json::parse(requestBody);
    const Json::Value* request = parsed ? &*parsed : nullptr;
    if (request && !m_envelopeKey.isEmpty()) {
        const std::string key = Json::str(m_envelopeKey);
        request = request->is_object() && request->contains(key) ? &request->at(key) : nullptr;
    }
    static const Json::Value empty = Json::Value::object();
    return encode(m_handler(request && request->is_object() ? *request : empty));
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
