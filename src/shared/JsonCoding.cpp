/*
 * Turns Qt values into the text forms used in JSON and reads them back, refusing odd input with an
 * empty optional instead of an exception. Outside bytes enter through parse, which screens them
 * for zero bytes and nesting before the library builds a document. The keyed readers then look a
 * key up through member, test the JSON type and convert, so an absent key and a wrong type give
 * the same empty answer. The functions share no state and can be called in any order.
 */
#include "shared/JsonCoding.h"

#include <QStringDecoder>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Json {

QString qstr(std::string_view text)
{
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.data(), bytes.size());
    }
    // ConvertInitialBom keeps the mark as U+FEFF. Stateless makes a sequence cut off at the end an
    // error in this call, not bytes held back for a next one.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Writes exactly 36 bytes and no terminating zero, so the caller provides the room. Leading zeros
// are kept because the digit count is fixed: 0x0A1B with 4 digits starts at shift 12 and gives
// "0A1B".
void uuidChars(const QUuid& id, char* out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto put = [&out](quint64 value, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
            *out++ = kHex[(value >> shift) & 0xF];
        }
    };
    put(id.data1, 8);
    *out++ = '-';
    put(id.data2, 4);
    *out++ = '-';
    put(id.data3, 4);
    *out++ = '-';
    put(quint64(id.data4[0]) << 8 | id.data4[1], 4);
    *out++ = '-';
    // The last six bytes, first byte highest, fill the low 48 bits, hence 12 digits.
    quint64 node = 0;
    for (int i = 2; i < 8; ++i) {
        node = node << 8 | id.data4[i];
    }
    put(node, 12);
}

QString uuidText(const QUuid& id)
{
    // Written directly: QUuid::toString and toUpper were a fifth of encoding an item.
    char text[36];
    uuidChars(id, text);
    return QString::fromLatin1(text, 36);
}

std::optional<QUuid> parseUuid(const QString& text)
{
    // The form is checked here because QUuid::fromString also takes text in braces. An all-zero
    // UUID passes and comes back as a null QUuid in a filled optional.
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hexDigit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hexDigit) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QString base64(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

std::optional<QByteArray> fromBase64(const std::string& text)
{
    // Unpadded text stops here: 6 characters leave a remainder of 2. Empty text passes and decodes
    // to an empty array, which differs from nothing.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    auto result
        = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    // Qt accepts some non-canonical padding; a re-encode must give back the same text.
    if (result.decoded.toBase64() != QByteArray::fromStdString(text)) {
        // "QQ==" is the byte 0x41; "QR==" carries the same byte with stray low bits in its last
        // digit, so it does not match the re-encoding and is refused.
        return std::nullopt;
    }
    return result.decoded;
}

QByteArray dump(const Value& value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
}

bool withinDepth(const QByteArray& bytes)
{
    // One pass without allocating, so a hostile document costs no memory before it is refused.
    int depth = 0;
    const char* p = bytes.constBegin();
    const char* const end = bytes.constEnd();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            // Most of a document is inside strings: jump from quote to quote. A quote after an odd
            // run of backslashes is escaped; the run never reaches back past the last quote.
            for (;;) {
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
                // An unterminated string hides the rest of the text, so no further bracket counts;
                // the parser is what rejects such text.
                if (quote == nullptr) {
                    return true;
                }
                const char* run = quote;
                while (run > p && run[-1] == '\\') {
                    --run;
                }
                p = quote + 1;
                // In \" the run is 1, so the quote is text and the search goes on after it; in \\"
                // the run is 2, so the backslash is escaped and the quote ends the string.
                if ((quote - run) % 2 == 0) {
                    break;
                }
            }
        } else if (c == '[' || c == '{') {
            // Depth 512 passes and the 513th open bracket fails. The two kinds of bracket share
            // one count, since matching them is left to the parser.
            if (++depth > kMaxDepth) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<Value> parse(const QByteArray& bytes)
{
    // A raw zero byte is never JSON, and the parser would take it for the end of the text and
    // accept whatever follows it.
    if (bytes.contains('\0') || !withinDepth(bytes)) {
        return std::nullopt;
    }
    // The last argument turns exceptions off: a syntax error gives a discarded value, tested next.
    Value value = Value::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

namespace {
// The pointer refers into the object, so it holds only while that object lives unchanged.
const Value* member(const Value& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
} // namespace

std::optional<QString> string(const Value& object, const char* key)
{
    const Value* v = member(object, key);
    return v && v->is_string() ? std::optional(qstr(v->get<std::string>())) : std::nullopt;
}

std::optional<bool> boolean(const Value& object, const char* key)
{
    const Value* v = member(object, key);
    return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
}

std::optional<qint64> wholeNumber(double number)
{
    constexpr double kExact = 9007199254740992.0; // 2^53
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The range check also makes the cast below well defined. 3.0 gives 3, 3.5 gives nothing.
    if (!(number >= -kExact && number <= kExact) || std::trunc(number) != number) {
        return std::nullopt;
    }
    return qint64(number);
}

std::optional<qint64> integer(const Value& value)
{
    // Must come before is_number_integer, which is true for unsigned values as well: 2^63 would
    // reach the signed read and wrap.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return std::in_range<qint64>(number) ? std::optional(qint64(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    return value.is_number_float() ? wholeNumber(value.get<double>()) : std::nullopt;
}

std::optional<qint64> integer(const Value& object, const char* key)
{
    const Value* v = member(object, key);
    return v ? integer(*v) : std::nullopt;
}

std::optional<double> number(const Value& object, const char* key)
{
    const Value* v = member(object, key);
    // Integers are accepted too and become doubles, so those beyond 2^53 may be rounded; integer
    // keeps them exact.
    return v && v->is_number() ? std::optional(v->get<double>()) : std::nullopt;
}

std::optional<QUuid> uuid(const Value& object, const char* key)
{
    const auto text = string(object, key);
    return text ? parseUuid(*text) : std::nullopt;
}

std::optional<QByteArray> bytes(const Value& object, const char* key)
{
    const Value* v = member(object, key);
    return v && v->is_string() ? fromBase64(v->get<std::string>()) : std::nullopt;
}

std::optional<Date> date(const Value& object, const char* key)
{
    const auto seconds = number(object, key);
    return seconds ? std::optional(Date {*seconds}) : std::nullopt;
}

} // namespace Json
