#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ColdHost {

// The text of one JSON object, as Json::dump writes the tree HostReplies builds in the full host.
class ReplyText
{
public:
    // The object whose members `members(out)` writes.
    template <typename Members> static std::string object(Members members)
    {
        ReplyText out;
        out.m_out += '{';
        members(out);
        out.m_out += '}';
        return std::move(out.m_out);
    }

    void text(std::string_view name, std::string_view value)
    {
        key(name);
        string(value);
    }
    // A data URL of base64 text, which has nothing to escape: in whole, without the scan.
    void url(std::string_view name, std::string_view value)
    {
        key(name);
        m_out += '"';
        m_out += value;
        m_out += '"';
    }
    void flag(std::string_view name, bool value)
    {
        key(name);
        m_out += value ? "true" : "false";
    }
    template <typename Row> void rows(std::string_view name, std::size_t count, Row row)
    {
        key(name);
        m_out += '[';
        for (std::size_t i = 0; i < count; ++i) {
            m_out += i == 0 ? "{" : ",{";
            row(*this, i);
            m_out += '}';
        }
        m_out += ']';
    }

private:
    void key(std::string_view name)
    {
        if (m_out.back() != '{') {
            m_out += ',';
        }
        string(name);
        m_out += ':';
    }
    // nlohmann's escaping: quote, backslash and control characters; everything else as it is.
    void string(std::string_view text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_out += '"';
        // Runs that need no escape (icons, most texts) go in whole.
        std::size_t plain = 0;
        while (plain < text.size() && !needsEscape(text[plain])) {
            ++plain;
        }
        m_out += text.substr(0, plain);
        for (const char c : text.substr(plain)) {
            switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '\b':
                m_out += "\\b";
                break;
            case '\f':
                m_out += "\\f";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\r':
                m_out += "\\r";
                break;
            case '\t':
                m_out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    m_out += "\\u00";
                    m_out += kHex[(c >> 4) & 0xF];
                    m_out += kHex[c & 0xF];
                } else {
                    m_out += c;
                }
            }
        }
        m_out += '"';
    }
    static bool needsEscape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

    std::string m_out;
};

} // namespace ColdHost
