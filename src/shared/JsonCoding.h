#pragma once

#include "platform/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <concepts>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The coding rules of every stored JSON form: keys in declaration order, compact output, UUIDs in
// upper case, dates as seconds since 2001, byte strings in padded standard base64.
namespace Json {

using Value = nlohmann::ordered_json;

inline std::string str(const QString& text)
{
    return text.toStdString();
}
// A stored text: UTF-8 read as QString::fromUtf8 reads it, except that a leading U+FEFF stays a
// character (fromUtf8 takes it for a byte-order mark and drops it, which would change a password).
QString qstr(std::string_view text);

QString uuidText(const QUuid& id);
// The 36 characters of uuidText(id), as ASCII bytes at `out`.
void uuidChars(const QUuid& id, char* out);
// The canonical 36-character form in either letter case; nothing for anything else.
std::optional<QUuid> parseUuid(const QString& text);

QString base64(const QByteArray& data);
// Strict: standard alphabet, "=" padding to a multiple of four, no white space.
std::optional<QByteArray> fromBase64(const std::string& text);

// Compact text; invalid UTF-8 in strings is replaced, never thrown.
QByteArray dump(const Value& value);
// Nesting deeper than this is refused by every reader of outside JSON.
inline constexpr int kMaxDepth = 512;
// True when no array or object in the bytes nests deeper than kMaxDepth (strings skipped).
bool withinDepth(const QByteArray& bytes);
// Nothing when the bytes are not one JSON document, or nest deeper than kMaxDepth.
std::optional<Value> parse(const QByteArray& bytes);

// Every element of the JSON array in `bytes` through Record::fromJson; nothing when the bytes are not
// an array (as parse reads them) or any element is unreadable.
template <typename Record> std::optional<QList<Record>> parseArray(const QByteArray& bytes)
{
    const auto document = parse(bytes);
    if (!document || !document->is_array()) {
        return std::nullopt;
    }
    QList<Record> records;
    records.reserve(qsizetype(document->size()));
    for (const Value& element : *document) {
        auto record = Record::fromJson(element);
        if (!record) {
            return std::nullopt;
        }
        records.append(std::move(*record));
    }
    return records;
}

// Every integer read from outside JSON goes through these, so none wraps: 2^64 - 7 is not -7.
// A whole number in float form reads as an integer only while a double holds it exactly (2^53), as
// beyond that the text it came from may have been another, out-of-range integer.
std::optional<qint64> wholeNumber(double number);
// One JSON number as a 64-bit integer: nothing for a fraction, a non-number or a value outside it.
std::optional<qint64> integer(const Value& value);
// As integer(value), and nothing outside T too.
template <std::integral T> std::optional<T> integerIn(const Value& value)
{
    const auto number = integer(value);
    return number && std::in_range<T>(*number) ? std::optional<T>(T(*number)) : std::nullopt;
}

// Typed readers of one key of an object: nothing when the key is absent or of another type.
std::optional<QString> string(const Value& object, const char* key);
std::optional<bool> boolean(const Value& object, const char* key);
std::optional<qint64> integer(const Value& object, const char* key);
std::optional<double> number(const Value& object, const char* key);
std::optional<QUuid> uuid(const Value& object, const char* key);
std::optional<QByteArray> bytes(const Value& object, const char* key);
std::optional<Date> date(const Value& object, const char* key);

inline Value dateValue(const Date& date)
{
    return date.sinceReference;
}

} // namespace Json
