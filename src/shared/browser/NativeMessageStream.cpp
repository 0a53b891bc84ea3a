/*
 * Moves length-prefixed messages over a source and a sink function, so the framing does not know
 * whether a pipe, a file or a socket is below. read() takes the prefix, checks it, then takes the
 * body through readExactly(), which hides short reads; write() builds a whole frame and hands it
 * to the sink, which hides short writes.
 */
#include "shared/browser/NativeMessageStream.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

NativeMessageStream::NativeMessageStream(Source source, Sink sink)
    : m_source(std::move(source))
    , m_sink(std::move(sink))
{ }

namespace {

NativeMessageStream overDescriptors(int input, int output, bool socket)
{
    const auto source = [input](char* data, qint64 maxLength) -> qint64 {
        for (;;) {
            const ssize_t n = ::read(input, data, size_t(maxLength));
            // A signal that arrives before any data is no end of input, so the read is tried
            // again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return n;
        }
    };
    const auto sink = [output, socket](const char* data, qint64 length) {
        while (length > 0) {
            // A socket's peer that is gone must fail the write, not raise SIGPIPE in this process.
            const ssize_t n
                = socket ? ::send(output, data, size_t(length), MSG_NOSIGNAL) : ::write(output, data, size_t(length));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A write of zero bytes makes no progress and counts as failure, or the loop might
            // never end.
            if (n <= 0) {
                return false;
            }
            data += n;
            length -= n;
        }
        return true;
    };
    return NativeMessageStream(source, sink);
}

} // namespace

NativeMessageStream NativeMessageStream::overFileDescriptors(int input, int output)
{
    return overDescriptors(input, output, false);
}

NativeMessageStream NativeMessageStream::overSocket(int fd)
{
    return overDescriptors(fd, fd, true);
}

QByteArray NativeMessageStream::readExactly(qsizetype count)
{
    constexpr qsizetype kChunk = 64 * 1024;
    QByteArray result;
    // Grow with what really arrives, not with what the length claims.
    result.reserve(std::min(count, kChunk));
    while (result.size() < count) {
        // A body of 150000 bytes is asked for as 65536, 65536 and 18928 bytes when each read is
        // filled.
        const qsizetype want = std::min(count - result.size(), kChunk);
        const qsizetype at = result.size();
        result.resize(at + want);
        const qint64 n = m_source(result.data() + at, want);
        if (n <= 0) {
            result.resize(at);
            break;
        }
        // The buffer was enlarged for the whole request; cutting it to what came keeps unset bytes
        // out of the result.
        result.resize(at + qsizetype(n));
    }
    return result;
}

NativeMessageStream::Frame NativeMessageStream::read()
{
    Frame frame;
    const QByteArray prefix = readExactly(4);
    if (prefix.isEmpty()) {
        frame.status = Status::endOfInput;
        return frame;
    }
    if (prefix.size() < 4) {
        frame.status = Status::truncated;
        return frame;
    }
    std::memcpy(&frame.announcedLength, prefix.constData(), 4);
    // This check comes before the body is read, so an excessive length costs no memory.
    if (frame.announcedLength > kMaxRequestLength) {
        frame.status = Status::oversized;
        return frame;
    }
    // A length of 0 reads nothing and yields a message with an empty body.
    frame.body = readExactly(qsizetype(frame.announcedLength));
    if (frame.body.size() < qsizetype(frame.announcedLength)) {
        frame.body.clear();
        frame.status = Status::truncated;
        return frame;
    }
    frame.status = Status::message;
    return frame;
}

QByteArray NativeMessageStream::frame(const QByteArray& body)
{
    const quint32 length = quint32(body.size());
    QByteArray bytes(4, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, 4);
    return bytes + body;
}

bool NativeMessageStream::write(const QByteArray& body)
{
    // Prefix and body go to the sink as one buffer.
    const QByteArray bytes = frame(body);
    return m_sink(bytes.constData(), bytes.size());
}
