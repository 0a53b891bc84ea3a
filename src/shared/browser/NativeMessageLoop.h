#pragma once

#include "shared/JsonCoding.h"
#include "shared/browser/NativeMessageStream.h"

#include <QString>
#include <functional>

// Serves framed JSON requests one at a time until input ends: each whole frame gets exactly one
// reply frame, in order. The browser host passes requests through as they are; the Safari handler
// names an envelope key under which both the request and the reply travel.
class NativeMessageLoop
{
public:
    // Gets the request object (the empty object for anything that is not an object) and returns
    // the reply object. A request nested too deeply never reaches it (it is answered with an error),
    // and a reply whose text is over the browser's limit is replaced by a short error.
    using Handler = std::function<Json::Value(const Json::Value& request)>;

    NativeMessageLoop(NativeMessageStream& stream, Handler handler, QString envelopeKey = QString());

    // Returns the exit status for the process: 0 when input ended (also inside a frame, which is
    // then dropped unanswered), 1 after a frame whose length is over the limit, which is answered
    // with an error and ends the loop because the rest of the stream cannot be trusted.
    int run();

    // {"ok": false, "error": text}: every refusal the browser reads.
    static Json::Value errorReply(const QString& text);

private:
    QByteArray replyBody(const QByteArray& requestBody) const;
    static Json::Value tooLargeReply();
    static Json::Value tooDeepReply();
    static Json::Value replyTooLargeReply();
    QByteArray encode(const Json::Value& reply) const;

    NativeMessageStream& m_stream;
    Handler m_handler;
    QString m_envelopeKey;
};
