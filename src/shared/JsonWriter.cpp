#include "shared/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/detail/conversions/to_chars.hpp>

JsonWriter::JsonWriter(qsizetype reserve)
{
    m_out.reserve(reserve);
}

JsonWriter::JsonWriter(QByteArray&& buffer, qsizetype reserve)
    : m_out(std::move(buffer))
{
    m_out.resize(0); // keeps the room
    m_out.reserve(reserve);
}

void JsonWriter::separate()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_filled.empty()) {
        if (m_filled.back()) {
            m_out.append(',');
        }
        m_filled.back() = true;
    }
}

void JsonWriter::beginObject()
{
    separate();
    m_out.append('{');
    m_filled.push_back(false);
}

void JsonWriter::endObject()
{
    m_out.append('}');
    m_filled.pop_back();
}

void JsonWriter::beginArray()
{
    separate();
    m_out.append('[');
    m_filled.push_back(false);
}

void JsonWriter::endArray()
{
    m_out.append(']');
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
    separate();
    m_out.append('"');
    m_out.append(name.data(), qsizetype(name.size()));
    m_out.append("\":", 2);
    m_afterKey = true;
}

void JsonWriter::string(const QString& text)
{
    separate();
    static constexpr char kHex[] = "0123456789abcdef";
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = p + text.size();
    // At most three bytes per UTF-16 unit, or six for an escape; room once, then plain stores.
    const qsizetype start = m_out.size();
    m_out.resize(start + 2 + 6 * text.size());
    char* out = m_out.data() + start;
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
            if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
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
    m_out.resize(out - m_out.constData());
}

void JsonWriter::boolean(bool value)
{
    separate();
    if (value) {
        m_out.append("true", 4);
    } else {
        m_out.append("false", 5);
    }
}

void JsonWriter::integer(qint64 value)
{
    separate();
    std::array<char, 24> buffer {};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    m_out.append(buffer.data(), result.ptr - buffer.data());
}

void JsonWriter::number(double value)
{
    separate();
    if (!std::isfinite(value)) {
        m_out.append("null", 4);
        return;
    }
    std::array<char, 64> buffer {};
    const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    m_out.append(buffer.data(), end - buffer.data());
}

void JsonWriter::encoded(const QByteArray& json)
{
    separate();
    m_out.append(json);
}
