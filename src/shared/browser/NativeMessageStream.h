#pragma once

#include "host/common/HostNames.h"

#include <QByteArray>
#include <functional>

// Chromium's native-messaging framing, in both directions: a 4-byte unsigned length in native byte
// order, then exactly that many bytes of UTF-8 JSON. The browser host and the Safari handler both
// speak it on standard input and output.
class NativeMessageStream
{
public:
    // A request body above this is never read or parsed.
    static constexpr quint32 kMaxRequestLength = HostNames::kMaxRequestLength;
    static constexpr qsizetype kMaxReplyLength = HostNames::kMaxReplyLength;

    // Reads up to `maxLength` bytes into `data`: the count read, 0 at end of input, negative on error.
    using Source = std::function<qint64(char* data, qint64 maxLength)>;
    // Writes all `length` bytes or fails.
    using Sink = std::function<bool(const char* data, qint64 length)>;

    enum class Status
    {
        message, // a whole body was read
        endOfInput, // input ended before the first byte of a frame
        truncated, // input ended inside the length or the body
        oversized, // the announced length is above kMaxRequestLength; the body was not read
    };

    struct Frame
    {
        Status status = Status::endOfInput;
        QByteArray body;
        quint32 announcedLength = 0;
    };

    NativeMessageStream(Source source, Sink sink);
    // Over two open file descriptors, for instance 0 and 1; neither is closed.
    static NativeMessageStream overFileDescriptors(int input, int output);
    // Over a connected socket, which is not closed; a write to a peer that is gone fails without
    // raising SIGPIPE.
    static NativeMessageStream overSocket(int fd);

    Frame read();
    bool write(const QByteArray& body);

    // The bytes of one frame around `body`.
    static QByteArray frame(const QByteArray& body);

private:
    // Reads until `count` bytes have arrived or input ends; gives what arrived.
    QByteArray readExactly(qsizetype count);

    Source m_source;
    Sink m_sink;
};
