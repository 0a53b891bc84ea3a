/*
 * Writes compact JSON straight into a byte buffer, without building a document first. Each value
 * or key first calls separate, which places the comma from two pieces of state: m_filled, with one
 * flag per open container telling whether it has an entry, and m_afterKey, set between a key and
 * its value. The buffer is kept larger than the text, with m_size as the written length, and is
 * cut to that length when handed out. Callers must pair each begin with its end and write a key
 * before each value in an object, as nothing here checks it.
 */
#include "shared/JsonWriter.h"

#include "shared/JsonCoding.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/detail/conversions/to_chars.hpp>

JsonWriter::JsonWriter(qsizetype reserve)
{
    if (reserve > 0) {
        grow(reserve);
    }
}

JsonWriter::JsonWriter(QByteArray&& buffer, qsizetype reserve)
    : m_out(std::move(buffer))
{
    // Its bytes are dropped, its room kept.
    grow(std::max(reserve, m_out.capacity()));
}

void JsonWriter::grow(qsizetype count)
{
    // At least doubling keeps the cost of many small writes low: with 100 bytes written, 100 of
    // room and 10 more wanted, the new room is 200. The resize may move the bytes, so m_data is
    // fetched again and older pointers into the buffer no longer hold.
    m_room = std::max({m_size + count, 2 * m_room, qsizetype(64)});
    m_out.resize(m_room);
    m_data = m_out.data();
}

const QByteArray& JsonWriter::bytes()
{
    // m_size stays, so writing can go on after this call. The reference is to the buffer itself,
    // and a later write changes what it shows.
    m_out.resize(m_size);
    // The answer may be shared by its reader: the next write grows (and so detaches) first.
    m_room = 0;
    return m_out;
}

QByteArray JsonWriter::take()
{
    // Call once the containers are closed: the size and room are reset for a new text, but
    // m_filled and m_afterKey are not.
    m_out.resize(m_size);
    m_data = nullptr;
    m_size = 0;
    m_room = 0;
    return std::move(m_out);
}

void JsonWriter::separate()
{
    // For {"a":1,"b":2}, key a finds the flag false and sets it, the 1 only clears m_afterKey, and
    // key b finds the flag true and writes the comma. At the top level no container is open and
    // nothing is written.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_filled.empty()) {
        if (m_filled.back()) {
            put(',');
        }
        m_filled.back() = true;
    }
}

void JsonWriter::beginObject()
{
    separate();
    put('{');
    // Pushed after separate, which has to mark the parent's flag and not the new one.
    m_filled.push_back(false);
}

void JsonWriter::endObject()
{
    put('}');
    // Uncovers the parent's flag, already true since the begin call, so the next sibling gets its
    // comma.
    m_filled.pop_back();
}

void JsonWriter::beginArray()
{
    separate();
    put('[');
    m_filled.push_back(false);
}

void JsonWriter::endArray()
{
    put(']');
    m_filled.pop_back();
}

void JsonWriter::strings(const QStringList& list)
{
    beginArray();
    for (const QString& text : list) {
        string(text);
    }
    endArray();
}

void JsonWriter::key(std::string_view name)
{
    // The name is copied as it is, without escaping, so it must hold no quote, backslash or
    // control character.
    separate();
    const auto length = qsizetype(name.size());
    char* out = room(length + 3);
    *out = '"';
    std::memcpy(out + 1, name.data(), size_t(length));
    out[length + 1] = '"';
    out[length + 2] = ':';
    wrote(length + 3);
    // Set after separate, which would otherwise clear it and skip the comma.
    m_afterKey = true;
}

void JsonWriter::string(const QString& text)
{
    separate();
    static constexpr char kHex[] = "0123456789abcdef";
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = p + text.size();
    // At most three bytes per UTF-16 unit, or six for an escape; room once, then plain stores.
    char* const start = room(2 + 6 * text.size());
    char* out = start;
    *out++ = '"';
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            switch (c) {
            case '"':
                *out++ = '\\';
                *out++ = '"';
                continue;
            case '\\':
                *out++ = '\\';
                *out++ = '\\';
                continue;
            case '\b':
                *out++ = '\\';
                *out++ = 'b';
                continue;
            case '\t':
                *out++ = '\\';
                *out++ = 't';
                continue;
            case '\n':
                *out++ = '\\';
                *out++ = 'n';
                continue;
            case '\f':
                *out++ = '\\';
                *out++ = 'f';
                continue;
            case '\r':
                *out++ = '\\';
                *out++ = 'r';
                continue;
            default:
                break;
            }
            if (c < 0x20) {
                *out++ = '\\';
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = kHex[c >> 4];
                *out++ = kHex[c & 0xF];
            } else {
                *out++ = char(c);
            }
            continue;
        }
        if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            // The check against end covers a high surrogate as the last unit. A following unit
            // that is no low surrogate is not consumed and gets its own turn.
            if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, four bytes from two units,
                // well inside the room taken.
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
                *out++ = char(0xF0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3F));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
                continue;
            }
            *out++ = '?'; // a lone surrogate, as QString::toUtf8 writes it
            continue;
        }
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    *out++ = '"';
    // Counts only the bytes stored, as the room taken is for the worst case.
    wrote(out - start);
}

void JsonWriter::uuid(const QUuid& id)
{
    separate();
    // 36 characters and two quotes; hex digits and hyphens need no escaping.
    char* const out = room(38);
    out[0] = '"';
    Json::uuidChars(id, out + 1);
    out[37] = '"';
    wrote(38);
}

void JsonWriter::boolean(bool value)
{
    separate();
    if (value) {
        put("true", 4);
    } else {
        put("false", 5);
    }
}

void JsonWriter::integer(qint64 value)
{
    separate();
    // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no terminating
    // zero, so the length comes from the returned pointer.
    std::array<char, 24> buffer {};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    put(buffer.data(), result.ptr - buffer.data());
}

void JsonWriter::number(double value)
{
    separate();
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(value)) {
        put("null", 4);
        return;
    }
    std::array<char, 64> buffer {};
    // The same conversion the library's dump uses, so both write a double alike: 1.0 stays "1.0",
    // not "1".
    const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    put(buffer.data(), end - buffer.data());
}

// The bytes go in unchecked, so they must be one complete JSON value; only the comma before them
// is handled here.
void JsonWriter::encoded(const QByteArray& json)
{
    separate();
    put(json.constData(), json.size());
}
