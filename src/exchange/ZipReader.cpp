#include "exchange/ZipReader.h"

#include <algorithm>
#include <climits>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <zlib.h>

namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kMaxCommentLength = 65535;
constexpr quint64 kCentralRecordSize = 46;
constexpr quint64 kLocalHeaderSize = 30;
// DEFLATE cannot expand one input byte to more than 1032 output bytes; a claim beyond that (plus
// a little for tiny streams) is a lie meant to make us allocate.
constexpr qint64 kMaxDeflateRatio = 1032;
constexpr qint64 kDeflateSlack = 64;

[[noreturn]] void fail(ZipError error = ZipError::bad)
{
    throw ZipException(error);
}

quint64 sum(quint64 a, quint64 b)
{
    quint64 result = 0;
    if (__builtin_add_overflow(a, b, &result)) {
        fail();
    }
    return result;
}

// Little-endian reads that refuse to pass the end of the archive, whatever the offset.
class Bytes
{
public:
    explicit Bytes(const QByteArray& data)
        : m_data(reinterpret_cast<const uchar*>(data.constData()))
        , m_size(quint64(data.size()))
    { }

    quint64 size() const { return m_size; }
    bool fits(quint64 offset, quint64 count) const { return offset <= m_size && count <= m_size - offset; }

    quint64 read(quint64 offset, int count) const
    {
        if (!fits(offset, quint64(count))) {
            fail();
        }
        quint64 value = 0;
        for (int i = count - 1; i >= 0; --i) {
            value = (value << 8) | m_data[offset + quint64(i)];
        }
        return value;
    }
    quint64 u16(quint64 offset) const { return read(offset, 2); }
    quint64 u32(quint64 offset) const { return read(offset, 4); }
    quint64 u64(quint64 offset) const { return read(offset, 8); }

private:
    const uchar* m_data;
    quint64 m_size;
};

} // namespace

MiniZip::MiniZip(const QByteArray& data, qint64 outputLimit, ZipLimits limits)
    : m_bytes(data)
    , m_outputLimit(outputLimit)
    , m_limits(limits)
{
    const Bytes b(m_bytes);
    const qint64 length = m_bytes.size();
    // A bare end record holds nothing worth opening.
    if (length <= kEndRecordSize) {
        fail();
    }

    // The end record sits at most one maximal comment before the end; the hit nearest the end wins.
    const qint64 lowest = std::max<qint64>(0, length - kEndRecordSize - kMaxCommentLength);
    qint64 end = -1;
    for (qint64 e = length - kEndRecordSize; e >= lowest; --e) {
        if (b.u32(quint64(e)) == kEndSignature) {
            end = e;
            break;
        }
    }
    if (end < 0) {
        fail();
    }
    const quint64 e = quint64(end);
    quint64 count = b.u16(e + 10);
    quint64 directory = b.u32(e + 16);

    if (e >= 20 && (directory == 0xFFFFFFFF || count == 0xFFFF) && b.u32(e - 20) == kZip64LocatorSignature) {
        const quint64 z = b.u64(e - 12);
        if (b.u32(z) != kZip64EndSignature) {
            fail();
        }
        count = b.u64(sum(z, 32));
        directory = b.u64(sum(z, 48));
        if (count > quint64(LLONG_MAX)) {
            fail();
        }
    }

    if (count > quint64(m_limits.entries)) {
        fail(ZipError::tooLarge);
    }
    // Every record takes at least 46 bytes of the archive, so a false count ends at the archive's
    // end; nothing is reserved from it.
    quint64 p = directory;
    for (quint64 i = 0; i < count; ++i) {
        if (!b.fits(p, kCentralRecordSize) || b.u32(p) != kCentralSignature) {
            fail();
        }
        Entry entry;
        entry.method = qint64(b.u16(p + 10));
        quint64 csize = b.u32(p + 20);
        quint64 usize = b.u32(p + 24);
        const quint64 nameLength = b.u16(p + 28);
        const quint64 extraLength = b.u16(p + 30);
        const quint64 commentLength = b.u16(p + 32);
        quint64 local = b.u32(p + 42);

        const quint64 nameStart = p + kCentralRecordSize;
        if (!b.fits(nameStart, nameLength)) {
            fail();
        }
        // Names are always taken as UTF-8, invalid sequences replaced; they are never used as paths.
        const QString name = QString::fromUtf8(m_bytes.constData() + nameStart, qsizetype(nameLength));

        const quint64 extraStart = nameStart + nameLength;
        const quint64 extraEnd = extraStart + extraLength;
        for (quint64 h = extraStart; h + 4 <= extraEnd;) {
            const quint64 id = b.u16(h);
            const quint64 dataSize = b.u16(h + 2);
            if (id == 0x0001) {
                quint64 q = h + 4;
                if (usize == 0xFFFFFFFF) {
                    usize = b.u64(q);
                    q += 8;
                }
                if (csize == 0xFFFFFFFF) {
                    csize = b.u64(q);
                    q += 8;
                }
                if (local == 0xFFFFFFFF) {
                    local = b.u64(q);
                }
            }
            h += 4 + dataSize;
        }
        entry.csize = qint64(csize);
        entry.usize = qint64(usize);
        entry.local = qint64(local);
        m_entries[name] = entry;

        p = sum(extraEnd, commentLength);
    }
}

QStringList MiniZip::names() const
{
    QStringList result;
    result.reserve(qsizetype(m_entries.size()));
    for (const auto& [name, entry] : m_entries) {
        result.append(name);
    }
    return result;
}

qint64 MiniZip::claimedSize(const QString& name) const
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        fail(ZipError::missing);
    }
    return it->second.method == 0 ? it->second.csize : it->second.usize;
}

QByteArray MiniZip::data(const QString& name, qsizetype spare)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end()) {
        fail(ZipError::missing);
    }
    const Entry& entry = it->second;
    const Bytes b(m_bytes);

    const quint64 local = quint64(entry.local);
    const quint64 nameLength = b.u16(sum(local, 26));
    const quint64 extraLength = b.u16(sum(local, 28));
    const quint64 start = sum(sum(local, kLocalHeaderSize), nameLength + extraLength);
    const quint64 csize = quint64(entry.csize);
    if (!b.fits(start, csize)) {
        fail();
    }

    qint64 size = 0;
    if (entry.method == 0) {
        size = qint64(csize);
    } else if (entry.method == 8) {
        size = entry.usize;
        // csize lies within the archive here, so the product cannot overflow.
        if (size < 0 || size > kMaxDeflateRatio * qint64(csize) + kDeflateSlack) {
            fail();
        }
        if (size > m_limits.ratioFloor && size > m_limits.ratio * qint64(csize)) {
            fail(ZipError::tooLarge);
        }
    } else {
        fail();
    }
    if (size > m_outputLimit - m_output) {
        m_limitReached = true;
        fail();
    }
    m_output += size;

    try {
        if (entry.method == 8) {
            return inflateRaw(QByteArray::fromRawData(m_bytes.constData() + start, qsizetype(csize)), size, spare);
        }
        QByteArray stored;
        stored.reserve(qsizetype(csize) + spare);
        stored.append(m_bytes.constData() + start, qsizetype(csize));
        return stored;
    } catch (const std::bad_alloc&) {
        fail();
    }
}

QByteArray MiniZip::inflateRaw(const QByteArray& raw, qint64 size, qsizetype spare)
{
    if (size == 0) {
        return {};
    }
    if (size < 0) {
        fail();
    }
    QByteArray out;
    try {
        out.reserve(qsizetype(size) + spare);
        out.resize(qsizetype(size));
    } catch (const std::bad_alloc&) {
        fail();
    }

    // A whole stream that gives exactly `size` bytes is decoded by libdeflate, in about half zlib's
    // time; anything else (a stream that goes on past the buffer, or that libdeflate finds damaged)
    // goes through zlib below. Valid streams read the same either way; of damaged ones, libdeflate
    // reads a few that zlib refuses (such as the fixed code's two unused symbols), as unchecked
    // bytes of exactly the listed size, like a stored entry whose checksum is not tested.
    {
        const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
            libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
        if (!decompressor) {
            fail();
        }
        if (libdeflate_deflate_decompress(
                decompressor.get(), raw.constData(), size_t(raw.size()), out.data(), size_t(size), nullptr)
            == LIBDEFLATE_SUCCESS) {
            return out;
        }
    }

    z_stream stream {};
    if (inflateInit2(&stream, -15) != Z_OK) {
        fail();
    }
    auto* next = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    quint64 inputLeft = quint64(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    quint64 outputLeft = quint64(size);
    int status = Z_OK;
    // zlib counts in 32 bits: feed both sides in slices. Decoding stops once the buffer is full.
    while (outputLeft > 0) {
        const uInt inSlice = uInt(std::min<quint64>(inputLeft, UINT_MAX));
        const uInt outSlice = uInt(std::min<quint64>(outputLeft, UINT_MAX));
        stream.next_in = next;
        stream.avail_in = inSlice;
        stream.avail_out = outSlice;
        status = inflate(&stream, Z_NO_FLUSH);
        const quint64 consumed = inSlice - stream.avail_in;
        const quint64 produced = outSlice - stream.avail_out;
        next += consumed;
        inputLeft -= consumed;
        outputLeft -= produced;
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) {
            break;
        }
        if (consumed == 0 && produced == 0) {
            break; // input exhausted before the buffer filled
        }
    }
    inflateEnd(&stream);
    if (outputLeft != 0) {
        fail();
    }
    return out;
}
