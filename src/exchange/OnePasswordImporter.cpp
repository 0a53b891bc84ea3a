#include "exchange/OnePasswordImporter.h"

#include "platform/ParallelRuns.h"
#include "platform/secrets/Crypto.h"
#include "shared/items/ItemDom.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace OnePasswordImporter {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

const QString kDefaultVault = QStringLiteral("개인");
const QString kUntitled = QStringLiteral("이름 없음");
const QString kDocument = QStringLiteral("문서");
const QString kFilesFolder = QStringLiteral("files/");

// A file an item refers to, resolved against the archive after the item is built.
struct FileReference
{
    QString documentID;
    QString fileName;
};

struct ConvertedItem
{
    Item item;
    QList<FileReference> references;
};

// Members are read as a tree holds them: a key written twice has its last value, in its first place.
// Nothing stands for an absent member, and for a member of something that is no object.
using Node = std::optional<element>;

Node member(Node object, std::string_view key)
{
    return object ? ItemDom::member(*object, key) : std::nullopt;
}

// The members named `keys`, found in one pass as member() finds each.
template <size_t N> std::array<Node, N> members(Node object, const std::array<std::string_view, N>& keys)
{
    std::array<Node, N> found {};
    simdjson::dom::object entries;
    if (!object || object->get(entries)) {
        return found;
    }
    for (const auto entry : entries) {
        for (size_t i = 0; i < N; ++i) {
            if (entry.key == keys[i]) {
                found[i] = entry.value;
                break;
            }
        }
    }
    return found;
}

Node asObject(Node value)
{
    return value && value->is_object() ? value : std::nullopt;
}

Node objectMember(Node object, std::string_view key)
{
    return asObject(member(object, key));
}

// The elements of an array; none when the value is absent or no array.
simdjson::dom::array asArray(Node value)
{
    // A default array has no document to walk: the empty one is parsed once and kept.
    static const simdjson::dom::array empty = [] {
        static simdjson::dom::parser parser;
        simdjson::dom::array array;
        [[maybe_unused]] const auto error = parser.parse("[]", 2, true).get(array);
        return array;
    }();
    simdjson::dom::array array;
    return value && !value->get(array) ? array : empty;
}

simdjson::dom::array arrayMember(Node object, std::string_view key)
{
    return asArray(member(object, key));
}

std::optional<std::string_view> view(Node value)
{
    std::string_view text;
    if (!value || value->get(text)) {
        return std::nullopt;
    }
    return text;
}

// As Json::qstr. Most texts of an export are ASCII: each byte is its own unit, widened in one pass,
// which costs less than a call into the UTF-8 decoder for a short text.
QString toText(std::string_view utf8)
{
    const qsizetype size = qsizetype(utf8.size());
    uchar seen = 0;
    for (const char c : utf8) {
        seen |= uchar(c);
    }
    // An empty text stays empty and not null, as the decoder makes it.
    if (size == 0 || seen >= 0x80) {
        return Json::qstr(utf8);
    }
    QString text(size, Qt::Uninitialized);
    char16_t* const units = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < size; ++i) {
        units[i] = char16_t(uchar(utf8[size_t(i)]));
    }
    return text;
}

std::optional<QString> asString(Node value)
{
    const auto text = view(value);
    return text ? std::optional(toText(*text)) : std::nullopt;
}

QString asText(Node value)
{
    return asString(value).value_or(QString());
}

QString nonEmpty(Node value, const QString& fallback)
{
    const QString text = asText(value);
    return text.isEmpty() ? fallback : text;
}

std::optional<QString> string(Node object, std::string_view key)
{
    return asString(member(object, key));
}

QString text(Node object, std::string_view key)
{
    return asText(member(object, key));
}

bool textIs(Node object, std::string_view key, std::string_view expected)
{
    return view(member(object, key)) == expected;
}

// As Json::number: any number, as a double.
std::optional<double> number(Node value)
{
    if (!value) {
        return std::nullopt;
    }
    switch (value->type()) {
    case element_type::INT64:
        return double(int64_t(*value));
    case element_type::UINT64:
        return double(uint64_t(*value));
    case element_type::DOUBLE:
        return double(*value);
    default:
        return std::nullopt;
    }
}

// As Json::integer: whole floats read as integers, fractions do not, and nothing wraps.
std::optional<qint64> integer(Node value)
{
    if (!value) {
        return std::nullopt;
    }
    switch (value->type()) {
    case element_type::INT64:
        return qint64(int64_t(*value));
    case element_type::UINT64: {
        const uint64_t u = uint64_t(*value);
        return std::in_range<qint64>(u) ? std::optional(qint64(u)) : std::nullopt;
    }
    case element_type::DOUBLE:
        return Json::wholeNumber(double(*value));
    default:
        return std::nullopt;
    }
}

// The members of an object once per key, in the order a tree keeps them: the first place of each
// key, with its last value.
QList<std::pair<std::string_view, element>> distinctMembers(simdjson::dom::object object)
{
    QList<std::pair<std::string_view, element>> members;
    std::unordered_map<std::string_view, qsizetype> places;
    for (const auto entry : object) {
        // A handful of members is searched in place; a hostile object of thousands costs no square.
        if (members.size() < 16 && places.empty()) {
            const auto same = std::find_if(
                members.begin(), members.end(), [&](const auto& known) { return known.first == entry.key; });
            if (same != members.end()) {
                same->second = entry.value;
                continue;
            }
            members.append({entry.key, entry.value});
            continue;
        }
        if (places.empty()) {
            for (qsizetype i = 0; i < members.size(); ++i) {
                places.emplace(members[i].first, i);
            }
        }
        const auto [place, added] = places.emplace(entry.key, members.size());
        if (added) {
            members.append({entry.key, entry.value});
        } else {
            members[place->second].second = entry.value;
        }
    }
    return members;
}

ItemKind kindOf(std::optional<std::string_view> category)
{
    static const std::pair<std::string_view, ItemKind> kinds[] {
        {"002", ItemKind::card},
        {"101", ItemKind::bank},
        {"003", ItemKind::note},
        {"004", ItemKind::identity},
        {"105", ItemKind::identity},
        {"103", ItemKind::passport},
        {"106", ItemKind::passport},
        {"100", ItemKind::license},
        {"109", ItemKind::wifi},
        {"006", ItemKind::document},
    };
    if (category) {
        for (const auto& [raw, kind] : kinds) {
            if (raw == *category) {
                return kind;
            }
        }
    }
    return ItemKind::login;
}

// Fresh random (version 4) ids, drawn from the secure generator a block at a time: QUuid::createUuid
// asks the processor's generator for every id, over a microsecond each on some machines.
class FreshIds
{
public:
    QUuid next()
    {
        if (m_used == m_block.size()) {
            m_block = Crypto::randomBytes(kBlockIds * kIdBytes);
            m_used = 0;
        }
        std::array<char, kIdBytes> bytes {};
        std::memcpy(bytes.data(), m_block.constData() + m_used, bytes.size());
        m_used += kIdBytes;
        bytes[6] = char((bytes[6] & 0x0f) | 0x40);
        bytes[8] = char((bytes[8] & 0x3f) | 0x80);
        return QUuid::fromRfc4122(QByteArrayView(bytes.data(), kIdBytes));
    }

private:
    static constexpr qsizetype kIdBytes = 16;
    static constexpr qsizetype kBlockIds = 256;
    QByteArray m_block;
    qsizetype m_used = 0;
};

Field customField(FreshIds& ids, const QString& label, const QString& value, bool secret)
{
    Field field;
    field.id = ids.next();
    field.label = label;
    field.value = value;
    field.secret = secret;
    return field;
}

// The user's long date form without the weekday and without time; nothing for a date out of range.
std::optional<QString> longDate(double secondsSince1970)
{
    // Beyond some hundred million years no calendar answers.
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 1e16) {
        return std::nullopt;
    }
    const QDate date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSince1970 * 1000))).date();
    if (!date.isValid()) {
        return std::nullopt;
    }
    const QLocale locale;
    // One per thread: items are converted on several at once.
    thread_local const QRegularExpression weekday(QStringLiteral("[,\\s]*d{4}[,\\s]*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(weekday, QStringLiteral(" "));
    return locale.toString(date, format.trimmed());
}

// The text of a section field's value, or nothing for a value that has none.
std::optional<QString> valueText(element value)
{
    switch (value.type()) {
    case element_type::STRING:
        return toText(std::string_view(value));
    case element_type::BOOL:
        return bool(value) ? QStringLiteral("1") : QStringLiteral("0");
    case element_type::INT64:
        return QString::number(qint64(int64_t(value)));
    case element_type::UINT64:
        return QString::number(quint64(uint64_t(value)));
    case element_type::DOUBLE: {
        const double d = double(value);
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) {
            return QString::number(qint64(d));
        }
        // In the form the stored JSON writes numbers.
        return Json::qstr(Json::Value(d).dump());
    }
    case element_type::OBJECT: {
        static const std::string_view known[] = {"street", "city", "state", "zip", "country"};
        QStringList parts;
        for (const std::string_view key : known) {
            parts.append(text(value, key));
        }
        for (const auto& [key, content] : distinctMembers(simdjson::dom::object(value))) {
            const auto other = view(content);
            if (std::find(std::begin(known), std::end(known), key) == std::end(known) && other) {
                parts.append(toText(*other));
            }
        }
        parts.removeAll(QString());
        return parts.join(QLatin1Char(' '));
    }
    default:
        return std::nullopt;
    }
}

// A section field's label: its own title, else its section's. Made only for a field that is kept.
struct Label
{
    Node own;
    Node section;

    QString operator()() const
    {
        const QString text = asText(own);
        return text.isEmpty() ? asText(section) : text;
    }
};

void addSectionField(ConvertedItem& converted, FreshIds& ids, const Label& label, element value)
{
    // The format holds exactly one member; with several, the first is taken.
    simdjson::dom::object members;
    if (value.get(members) || members.size() == 0) {
        return;
    }
    const std::string_view type = (*members.begin()).key;
    const element content = *ItemDom::member(value, type);
    Item& item = converted.item;

    if (type == "totp") {
        const auto secret = view(content);
        if (!secret || secret->empty()) {
            return;
        }
        if (item.totp.isEmpty()) {
            item.totp = toText(*secret);
        } else {
            item.extra.append(customField(ids, label(), toText(*secret), true));
        }
    } else if (type == "file") {
        if (const auto id = string(content, "documentId")) {
            auto fileName = string(content, "fileName");
            converted.references.append({*id, fileName ? *std::move(fileName) : label()});
        }
    } else if (type == "date") {
        if (const auto seconds = number(content); seconds && *seconds != 0) {
            if (const auto date = longDate(*seconds)) {
                item.extra.append(customField(ids, label(), *date, false));
            }
        }
    } else if (type == "monthYear") {
        const auto n = integer(content);
        if (n && *n > 0) {
            item.extra.append(customField(
                ids, label(), QStringLiteral("%1/%2").arg(*n / 100).arg(*n % 100, 2, 10, QLatin1Char('0')), false));
        }
    } else if (type == "sshKey") {
        const QString key = text(content, "privateKey");
        if (!key.isEmpty()) {
            item.extra.append(customField(ids, label(), key, true));
        }
    } else if (type == "reference") {
        return;
    } else {
        const QString text = valueText(content).value_or(QString());
        if (!text.isEmpty()) {
            item.extra.append(customField(ids, label(), text, type == "concealed" || type == "creditCardNumber"));
        }
    }
}

ConvertedItem convertItem(element object, FreshIds& ids)
{
    const auto [overviewValue, detailsValue, category, favIndex, state, createdAt, updatedAt]
        = members<7>(object, {"overview", "details", "categoryUuid", "favIndex", "state", "createdAt", "updatedAt"});
    const auto [title, url, urls, tags] = members<4>(asObject(overviewValue), {"title", "url", "urls", "tags"});
    const auto [notes, loginFields, password, passwordHistory, documentAttributes, sections]
        = members<6>(asObject(detailsValue),
            {"notesPlain", "loginFields", "password", "passwordHistory", "documentAttributes", "sections"});

    // As Item(title) makes it, with an id from the block.
    ConvertedItem converted {Item(Item::Blank {}), {}};
    Item& item = converted.item;
    item.id = ids.next();
    item.title = nonEmpty(title, kUntitled);
    item.kind = kindOf(view(category));

    const QString firstURL = asText(url);
    if (!firstURL.isEmpty()) {
        item.urls.append(firstURL);
    }
    for (const element entry : asArray(urls)) {
        const QString other = text(entry, "url");
        if (!other.isEmpty() && !item.urls.contains(other)) {
            item.urls.append(other);
        }
    }

    const simdjson::dom::array tagList = asArray(tags);
    if (std::all_of(tagList.begin(), tagList.end(), [](const element tag) { return tag.is_string(); })) {
        for (const element tag : tagList) {
            item.tags.append(toText(std::string_view(tag)));
        }
    }

    item.favorite = integer(favIndex).value_or(0) > 0;
    item.archived = view(state) == "archived";
    item.notes = asText(notes);
    // The clock is read only for an item that lacks a time.
    const auto createdSeconds = number(createdAt);
    const auto updatedSeconds = number(updatedAt);
    const Date now = createdSeconds && updatedSeconds ? Date {} : Date::now();
    item.created = createdSeconds ? Date::fromUnix(*createdSeconds) : now;
    item.modified = updatedSeconds ? Date::fromUnix(*updatedSeconds) : now;

    for (const element field : asArray(loginFields)) {
        if (!field.is_object()) {
            continue;
        }
        const auto [value, designation, name, fieldType]
            = members<4>(field, {"value", "designation", "name", "fieldType"});
        const QString content = asText(value);
        const auto role = view(designation);
        if (role == "username") {
            item.username = content;
        } else if (role == "password") {
            item.password = content;
        } else if (!content.isEmpty()) {
            Field custom = customField(ids, asText(name), content, view(fieldType) == "P");
            custom.form = true;
            item.extra.append(std::move(custom));
        }
    }
    if (item.password.isEmpty()) {
        item.password = asText(password);
    }

    for (const element old : asArray(passwordHistory)) {
        if (const auto value = string(old, "value")) {
            item.passwordHistory.append(*value);
        }
    }

    if (const Node document = asObject(documentAttributes)) {
        const auto [id, fileName] = members<2>(document, {"documentId", "fileName"});
        if (const auto documentID = asString(id)) {
            converted.references.append({*documentID, asString(fileName).value_or(kDocument)});
        }
    }

    for (const element section : asArray(sections)) {
        if (!section.is_object()) {
            continue;
        }
        const auto [sectionTitle, fields] = members<2>(section, {"title", "fields"});
        for (const element field : asArray(fields)) {
            const auto [fieldTitle, value] = members<2>(field, {"title", "value"});
            if (value) {
                addSectionField(converted, ids, Label {fieldTitle, sectionTitle}, *value);
            }
        }
    }
    return converted;
}

// Reads every entry at most once per import, so many references to one file share its bytes.
class FileResolver
{
public:
    explicit FileResolver(MiniZip& zip)
        : m_zip(zip)
        , m_names(zip.names())
    { }

    std::optional<QByteArray> read(const FileReference& reference)
    {
        // An empty id would match every name under files/, the folder entry itself included.
        if (reference.documentID.isEmpty()) {
            return std::nullopt;
        }
        const QString prefix = kFilesFolder + reference.documentID;
        QString name = prefix + QStringLiteral("__") + reference.fileName;
        if (!m_zip.contains(name)) {
            const auto it = std::find_if(m_names.cbegin(), m_names.cend(),
                [&](const QString& candidate) { return candidate.startsWith(prefix); });
            if (it == m_names.cend()) {
                return std::nullopt;
            }
            name = *it;
        }
        const auto known = m_read.constFind(name);
        if (known != m_read.cend()) {
            return *known;
        }
        std::optional<QByteArray> bytes;
        try {
            bytes = m_zip.data(name);
        } catch (const ZipException&) {
            // A damaged attachment only goes missing; passing the limit stops the whole import.
            if (m_zip.outputLimitReached()) {
                throw;
            }
        }
        m_read.insert(name, bytes);
        return bytes;
    }

private:
    MiniZip& m_zip;
    QStringList m_names;
    QHash<QString, std::optional<QByteArray>> m_read;
};

} // namespace

ExportDataError::ExportDataError()
    : QltError("ExportDataError", 1, QStringLiteral("내보내기 파일의 export.data를 읽을 수 없어요."))
{ }

namespace {

// The document of export.data as the tree reads it: at most Json::kMaxDepth deep, no raw zero byte
// (which simdjson would take for the end), anything else the tree refuses refused.
element parseExportData(simdjson::dom::parser& parser, QByteArray& text)
{
    // Too deep a text is refused by a scan before simdjson sizes its index to the whole text: a
    // text of brackets alone fills that index at four bytes a byte.
    if (text.contains('\0') || !Json::withinDepth(text)) {
        throw ExportDataError();
    }
    element document;
    auto error = ItemDom::parse(parser, text).get(document);
    if (!error) {
        return document;
    }
    if (error == simdjson::MEMALLOC) {
        throw std::bad_alloc();
    }
    // The few texts simdjson refuses and the tree takes (integers past 64 bits, a leading byte-order
    // mark, a value at the deepest level) are read through the tree's compact text, so the answer is
    // always the tree's. The tree refuses nesting past Json::kMaxDepth before it builds anything.
    const auto tree = Json::parse(text);
    if (!tree) {
        throw ExportDataError();
    }
    text = Json::dump(*tree);
    text.reserve(text.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    // simdjson counts a value inside the deepest array or object as one more level than the tree.
    error = parser.allocate(size_t(text.size()), ItemDom::kMaxDepth + 1);
    if (!error) {
        error = parser.parse(text.constData(), size_t(text.size()), false).get(document);
    }
    if (error == simdjson::MEMALLOC) {
        throw std::bad_alloc();
    }
    if (error) {
        throw ExportDataError();
    }
    return document;
}

// An item of the document to convert, and the vault (in the order of the document) it is read into.
struct Pending
{
    qsizetype vault;
    element object;
};

// Below this many items one thread converts them all: starting threads would cost more.
constexpr size_t kParallelItems = 512;
constexpr int kMostThreads = 4;
// Items a thread takes at a time: few enough that a late thread holds up little.
constexpr size_t kRun = 64;

// Converts every pending item, on a few threads for a large export (the document is only read, and
// each item has its own place). The first failure is rethrown here.
std::vector<std::optional<ConvertedItem>> convertItems(const std::vector<Pending>& pending)
{
    std::vector<std::optional<ConvertedItem>> converted(pending.size());
    ParallelRuns::run(pending.size(), kRun, kParallelItems, kMostThreads, [&](size_t start, size_t end) {
        FreshIds ids;
        for (size_t i = start; i < end; ++i) {
            converted[i].emplace(convertItem(pending[i].object, ids));
        }
    });
    return converted;
}

Summary readArchive(const QByteArray& bytes, qint64 outputLimit, const Limits& limits)
{
    MiniZip zip(bytes, outputLimit, limits.zip);
    const QString exportData = QStringLiteral("export.data");
    // The document costs several times the text: its size is checked before a byte is inflated.
    if (zip.claimedSize(exportData) > limits.exportDataBytes) {
        throw ZipException(ZipError::tooLarge);
    }
    QByteArray text = zip.data(exportData, qsizetype(simdjson::SIMDJSON_PADDING));
    simdjson::dom::parser parser = ItemDom::makeParser();
    const element document = parseExportData(parser, text);

    qint64 items = 0;
    for (const element account : arrayMember(document, "accounts")) {
        for (const element vault : arrayMember(account, "vaults")) {
            items += qint64(arrayMember(vault, "items").size());
        }
    }
    if (items > limits.items) {
        throw ZipException(ZipError::tooLarge);
    }

    QStringList vaultNames;
    std::vector<Pending> pending;
    pending.reserve(size_t(items));
    for (const element account : arrayMember(document, "accounts")) {
        for (const element vault : arrayMember(account, "vaults")) {
            vaultNames.append(nonEmpty(member(objectMember(vault, "attrs"), "name"), kDefaultVault));
            for (const element entry : arrayMember(vault, "items")) {
                const Node wrapped = objectMember(entry, "item");
                const element object = wrapped ? *wrapped : entry;
                if (!textIs(object, "state", "deleted")) {
                    pending.push_back({vaultNames.size() - 1, object});
                }
            }
        }
    }
    std::vector<std::optional<ConvertedItem>> converted = convertItems(pending);

    // Attachments are read in the document's order, so the output limit stops the same read.
    Summary summary;
    summary.entries.reserve(qsizetype(pending.size()));
    FileResolver files(zip);
    FreshIds ids;
    for (size_t i = 0; i < pending.size(); ++i) {
        ConvertedItem& one = *converted[i];
        for (const FileReference& reference : std::as_const(one.references)) {
            const auto data = files.read(reference);
            if (!data) {
                ++summary.missingFiles;
                continue;
            }
            Attachment attachment;
            attachment.id = ids.next();
            attachment.name = reference.fileName;
            attachment.size = data->size();
            one.item.attachments.append(attachment);
            summary.files.append({one.item.id, attachment, *data});
        }
        summary.entries.append({vaultNames[pending[i].vault], std::move(one.item)});
    }
    return summary;
}

} // namespace

Summary parse1pux(const QByteArray& bytes, qint64 outputLimit, const Limits& limits)
{
    try {
        return readArchive(bytes, outputLimit, limits);
    } catch (const std::bad_alloc&) {
        // Only a damaged or hostile archive asks for more memory than the machine has.
        throw ZipException(ZipError::bad);
    }
}

QMap<ItemKind, int> countsByKind(const QList<Entry>& entries)
{
    QMap<ItemKind, int> counts;
    for (const Entry& entry : entries) {
        ++counts[entry.item.kind];
    }
    return counts;
}

int oneTimeCodeCount(const QList<Entry>& entries)
{
    return int(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.item.totp.isEmpty(); }));
}

} // namespace OnePasswordImporter
