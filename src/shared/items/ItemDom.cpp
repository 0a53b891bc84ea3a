#include "shared/items/ItemDom.h"

#include "shared/JsonCoding.h"

#include <QLatin1StringView>
#include <QStringDecoder>
#include <array>
#include <cmath>
#include <utility>

namespace ItemDom {

using simdjson::dom::element;
using simdjson::dom::element_type;

simdjson::dom::parser makeParser()
{
    simdjson::dom::parser parser;
    // The depth is fixed when the parser allocates; a larger document later keeps it.
    [[maybe_unused]] const auto error = parser.allocate(simdjson::SIMDJSON_PADDING, kMaxDepth);
    return parser;
}

simdjson::simdjson_result<element> parse(simdjson::dom::parser& parser, const QByteArray& bytes)
{
    if (parser.max_depth() != kMaxDepth) {
        if (const auto error = parser.allocate(size_t(bytes.size()), kMaxDepth)) {
            return error;
        }
    }
    const bool padded = bytes.capacity() - bytes.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    return parser.parse(bytes.constData(), size_t(bytes.size()), !padded);
}

namespace {

// The texts of one item laid end to end in one block they share: one allocation for the item's
// dozen texts instead of one each, and one free. Each text is an ordinary QString over its part of
// the block, NUL-terminated as QString wants; changing one copies it out first (the block is
// shared), and the block goes with the item's last text. Conversion is Json::qstr's.
class TextBlock
{
public:
    // Room for texts of `bytes` UTF-8 bytes in all, each with its terminator counted.
    explicit TextBlock(qsizetype bytes)
        : m_block(bytes, Qt::Uninitialized)
        , m_next(m_block.data_ptr().data())
        , m_left(bytes)
    { }

    QString text(std::string_view utf8)
    {
        const qsizetype size = qsizetype(utf8.size());
        // An empty text stays empty and not null, as fromUtf8 makes it, and shares nothing.
        if (size == 0 || size + 1 > m_left) {
            return Json::qstr(utf8);
        }
        char16_t* const begin = m_next;
        // Most texts are ASCII: each byte is its own unit, widened in one pass the compiler
        // vectorises (the decoder's call costs more than the conversion of a short text).
        uchar seen = 0;
        for (qsizetype i = 0; i < size; ++i) {
            const auto byte = uchar(utf8[size_t(i)]);
            seen |= byte;
            begin[i] = char16_t(byte);
        }
        // UTF-16 never takes more units than UTF-8 takes bytes.
        char16_t* const end = seen < 0x80 ? begin + size
                                          : reinterpret_cast<char16_t*>(m_decoder.appendToBuffer(
                                              reinterpret_cast<QChar*>(begin), QByteArrayView(utf8)));
        *end = u'\0';
        m_next = end + 1;
        m_left -= (end - begin) + 1;
        QString::DataPointer& block = m_block.data_ptr();
        block.d_ptr()->ref();
        return QString(QString::DataPointer(block.d_ptr(), begin, end - begin));
    }

private:
    QString m_block;
    char16_t* m_next;
    qsizetype m_left;
    QStringDecoder m_decoder {
        QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom};
};

QString text(std::string_view utf8, TextBlock* block)
{
    return block ? block->text(utf8) : Json::qstr(utf8);
}

std::optional<QString> asString(element value, TextBlock* block = nullptr)
{
    std::string_view view;
    if (value.get(view)) {
        return std::nullopt;
    }
    return text(view, block);
}

// The UTF-8 bytes of every text in `value` and below, each with one more for its terminator.
qsizetype textBytes(element value)
{
    switch (value.type()) {
    case element_type::STRING:
        return qsizetype(value.get_string_length().value_unsafe()) + 1;
    case element_type::ARRAY: {
        qsizetype bytes = 0;
        for (const element entry : simdjson::dom::array(value)) {
            bytes += textBytes(entry);
        }
        return bytes;
    }
    case element_type::OBJECT: {
        qsizetype bytes = 0;
        for (const auto entry : simdjson::dom::object(value)) {
            bytes += textBytes(entry.value);
        }
        return bytes;
    }
    default:
        return 0;
    }
}

std::optional<bool> asBoolean(element value)
{
    bool flag = false;
    if (value.get(flag)) {
        return std::nullopt;
    }
    return flag;
}

std::optional<double> asNumber(element value)
{
    switch (value.type()) {
    case element_type::INT64:
        return double(int64_t(value));
    case element_type::UINT64:
        return double(uint64_t(value));
    case element_type::DOUBLE:
        return double(value);
    default:
        return std::nullopt;
    }
}

// As Json::integer: whole floats read as integers, fractions do not, and nothing wraps.
std::optional<qint64> asInteger(element value)
{
    switch (value.type()) {
    case element_type::INT64:
        return qint64(int64_t(value));
    case element_type::UINT64: {
        const uint64_t u = uint64_t(value);
        return std::in_range<qint64>(u) ? std::optional(qint64(u)) : std::nullopt;
    }
    case element_type::DOUBLE:
        return Json::wholeNumber(double(value));
    default:
        return std::nullopt;
    }
}

// The value of every hex digit, and 0xff for every other byte.
constexpr std::array<uchar, 256> kHexDigits = [] {
    std::array<uchar, 256> table {};
    table.fill(0xff);
    for (size_t c = 0; c < 10; ++c) {
        table['0' + c] = uchar(c);
    }
    for (size_t c = 0; c < 6; ++c) {
        table['a' + c] = uchar(10 + c);
        table['A' + c] = uchar(10 + c);
    }
    return table;
}();

// As Json::parseUuid: the canonical 36-character form in either letter case.
std::optional<QUuid> asUuid(element value)
{
    std::string_view view;
    if (value.get(view) || view.size() != 36 || view[8] != '-' || view[13] != '-' || view[18] != '-'
        || view[23] != '-') {
        return std::nullopt;
    }
    // The 16 bytes straight from the digits: QUuid::fromString of the same text, without its
    // conversions. A table rather than comparisons: random digits defeat a branch predictor.
    constexpr std::array<uchar, 16> kFirstDigit = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    std::array<uchar, 16> bytes {};
    uchar invalid = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uchar high = kHexDigits[uchar(view[kFirstDigit[i]])];
        const uchar low = kHexDigits[uchar(view[kFirstDigit[i] + 1])];
        invalid |= uchar(high | low);
        bytes[i] = uchar(high << 4 | (low & 0x0f));
    }
    if (invalid & 0xf0) {
        return std::nullopt;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::optional<QByteArray> asBytes(element value)
{
    std::string_view view;
    if (value.get(view)) {
        return std::nullopt;
    }
    return Json::fromBase64(std::string(view));
}

// As ItemKinds::fromRawValue of the text, without making the text.
std::optional<ItemKind> asKind(element value)
{
    static const auto raws = [] {
        QList<std::pair<QByteArray, ItemKind>> list;
        for (const ItemKind kind : ItemKinds::all()) {
            list.append({ItemKinds::rawValue(kind).toUtf8(), kind});
        }
        return list;
    }();
    std::string_view view;
    if (value.get(view)) {
        return std::nullopt;
    }
    for (const auto& [raw, kind] : raws) {
        if (std::string_view(raw.constData(), size_t(raw.size())) == view) {
            return kind;
        }
    }
    return std::nullopt;
}

// Dates must be finite, as the tree decoder wants them.
std::optional<Date> asDate(element value)
{
    const auto seconds = asNumber(value);
    return seconds && std::isfinite(*seconds) ? std::optional(Date {*seconds}) : std::nullopt;
}

std::optional<QStringList> asStrings(element value, TextBlock* block)
{
    simdjson::dom::array array;
    if (value.get(array)) {
        return std::nullopt;
    }
    QStringList list;
    list.reserve(qsizetype(array.size()));
    for (const element entry : array) {
        std::string_view view;
        if (entry.get(view)) {
            return std::nullopt;
        }
        list.append(text(view, block));
    }
    return list;
}

template <typename T, typename Decode> std::optional<QList<T>> asObjects(element value, Decode decode)
{
    simdjson::dom::array array;
    if (value.get(array)) {
        return std::nullopt;
    }
    QList<T> list;
    list.reserve(qsizetype(array.size()));
    for (const element entry : array) {
        auto decoded = decode(entry);
        if (!decoded) {
            return std::nullopt;
        }
        list.append(std::move(*decoded));
    }
    return list;
}

template <typename T, typename Read> std::optional<T> read(element object, std::string_view key, Read reader)
{
    const auto value = member(object, key);
    return value ? reader(*value) : std::nullopt;
}

std::optional<Field> field(element value, TextBlock* block)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto id = read<QUuid>(value, "id", asUuid);
    const auto asText = [block](element v) { return asString(v, block); };
    const auto label = read<QString>(value, "label", asText);
    const auto body = read<QString>(value, "value", asText);
    const auto secret = read<bool>(value, "secret", asBoolean);
    if (!id || !label || !body || !secret) {
        return std::nullopt;
    }
    Field result {*id, *label, *body, *secret, std::nullopt};
    if (const auto form = member(value, "form"); form && !form->is_null()) {
        if (!form->is_bool()) {
            return std::nullopt;
        }
        result.form = bool(*form);
    }
    return result;
}

std::optional<Attachment> attachment(element value, TextBlock* block)
{
    const auto id = read<QUuid>(value, "id", asUuid);
    const auto name = read<QString>(value, "name", [block](element v) { return asString(v, block); });
    const auto size = read<qint64>(value, "size", asInteger);
    if (!id || !name || !size) {
        return std::nullopt;
    }
    return Attachment {*id, *name, *size};
}

std::optional<Passkey> passkey(element value, TextBlock* block)
{
    const auto asText = [block](element v) { return asString(v, block); };
    const auto rpID = read<QString>(value, "rpID", asText);
    const auto userName = read<QString>(value, "userName", asText);
    const auto userHandle = read<QByteArray>(value, "userHandle", asBytes);
    const auto credentialID = read<QByteArray>(value, "credentialID", asBytes);
    const auto privateKey = read<QByteArray>(value, "privateKey", asBytes);
    const auto created = read<Date>(value, "created", asDate);
    if (!rpID || !userName || !userHandle || !credentialID || !privateKey || !created) {
        return std::nullopt;
    }
    return Passkey {*rpID, *userName, *userHandle, *credentialID, *privateKey, *created};
}

} // namespace

std::optional<Passkey> passkey(element value)
{
    return passkey(value, nullptr);
}

namespace {

// The keys of an item, in the order it is written.
enum Key
{
    kId,
    kVaultID,
    kKind,
    kTitle,
    kUsername,
    kPassword,
    kTotp,
    kUrls,
    kNotes,
    kExtra,
    kFavorite,
    kAttachments,
    kTags,
    kPasswordHistory,
    kArchived,
    kTrashed,
    kPasskeys,
    kApps,
    kCreated,
    kModified,
    kKeyCount
};
constexpr std::array<std::string_view, kKeyCount> kKeys
    = {"id", "vaultID", "kind", "title", "username", "password", "totp", "urls", "notes", "extra", "favorite",
        "attachments", "tags", "passwordHistory", "archived", "trashed", "passkeys", "apps", "created", "modified"};

} // namespace

std::optional<element> member(element object, std::string_view key)
{
    simdjson::dom::object members;
    if (object.get(members)) {
        return std::nullopt;
    }
    std::optional<element> found;
    for (const auto entry : members) {
        if (entry.key == key) {
            found = entry.value;
        }
    }
    return found;
}

std::optional<QString> string(element object, std::string_view key)
{
    return read<QString>(object, key, [](element v) { return asString(v); });
}

std::optional<bool> boolean(element object, std::string_view key)
{
    return read<bool>(object, key, asBoolean);
}

std::optional<QUuid> uuid(element object, std::string_view key)
{
    return read<QUuid>(object, key, asUuid);
}

std::optional<Item> item(element value)
{
    simdjson::dom::object members;
    if (value.get(members)) {
        return std::nullopt;
    }
    // One pass over the members; a key met twice counts with its last value, as in a tree.
    std::array<std::optional<element>, kKeyCount> found;
    size_t next = 0;
    for (const auto entry : members) {
        // Members come in written order, so the expected key is nearly always the next one.
        size_t index = next < kKeyCount && kKeys[next] == entry.key ? next : size_t(kKeyCount);
        for (size_t i = 0; index == kKeyCount && i < kKeyCount; ++i) {
            if (kKeys[i] == entry.key) {
                index = i;
            }
        }
        if (index < kKeyCount) {
            found[index] = entry.value;
            next = index + 1;
        }
    }
    const auto get = [&](Key key, auto reader) {
        using Result = decltype(reader(std::declval<element>()));
        return found[key] ? reader(*found[key]) : Result {};
    };

    // The block holds the texts of the members read as texts, and nothing else.
    qsizetype bytes = 0;
    for (const Key key : {kVaultID, kTitle, kUsername, kPassword, kTotp, kUrls, kNotes, kExtra, kAttachments, kTags,
             kPasswordHistory, kPasskeys, kApps}) {
        bytes += found[key] ? textBytes(*found[key]) : 0;
    }
    TextBlock block(bytes);
    TextBlock* const texts = &block;
    const auto asText = [texts](element v) { return asString(v, texts); };
    const auto asTexts = [texts](element v) { return asStrings(v, texts); };

    Item result {Item::Blank {}};
    const auto id = get(kId, asUuid);
    result.id = id ? *id : QUuid::createUuid();
    result.vaultID = get(kVaultID, asText).value_or(QString());
    result.kind = get(kKind, asKind).value_or(ItemKind::login);
    result.title = get(kTitle, asText).value_or(QString());
    result.username = get(kUsername, asText).value_or(QString());
    result.password = get(kPassword, asText).value_or(QString());
    result.totp = get(kTotp, asText).value_or(QString());
    result.urls = get(kUrls, asTexts).value_or(QStringList());
    result.notes = get(kNotes, asText).value_or(QString());
    result.extra = get(kExtra, [texts](element v) {
        return asObjects<Field>(v, [texts](element e) { return field(e, texts); });
    }).value_or(QList<Field>());
    result.favorite = get(kFavorite, asBoolean).value_or(false);
    result.attachments = get(kAttachments, [texts](element v) {
        return asObjects<Attachment>(v, [texts](element e) { return attachment(e, texts); });
    }).value_or(QList<Attachment>());
    result.tags = get(kTags, asTexts).value_or(QStringList());
    result.passwordHistory = get(kPasswordHistory, asTexts).value_or(QStringList());
    result.archived = get(kArchived, asBoolean).value_or(false);
    result.trashed = get(kTrashed, asBoolean).value_or(false);
    result.passkeys = get(kPasskeys, [texts](element v) {
        return asObjects<Passkey>(v, [texts](element e) { return passkey(e, texts); });
    }).value_or(QList<Passkey>());
    result.apps = get(kApps, asTexts).value_or(QStringList());
    const auto created = get(kCreated, asDate);
    const auto modified = get(kModified, asDate);
    const Date now = created && modified ? Date {} : Date::now();
    result.created = created.value_or(now);
    result.modified = modified.value_or(now);
    return result;
}

} // namespace ItemDom
