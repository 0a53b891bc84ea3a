// The reader of ".1pux" files as it was before it read through simdjson: the whole of export.data
// as one nlohmann tree. Kept for the tests and the benchmark, which compare the importer against it.
#include "OnePuxTreeReader.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace OnePuxTreeReader {

using namespace OnePasswordImporter;

// A file an item names but whose bytes are not read yet; convertItem and addSectionField collect
// these, and readArchive resolves them through FileResolver.
struct FileReference
{
    QString documentID;
    // Becomes the attachment's name as it stands, even when FileResolver::read finds the bytes
    // under another entry name.
    QString fileName;
};

// Conversion does not touch the archive: the item comes without attachments, and readArchive adds
// one for each reference whose bytes it can read.
struct ConvertedItem
{
    Item item;
    QList<FileReference> references;
};

// Declared ahead because addSectionField and readArchive call these two before their definitions
// further down.
ConvertedItem convertItem(const Json::Value& object);
std::optional<QString> valueText(const Json::Value& value);

namespace {

const QString kDefaultVault = QStringLiteral("개인");
const QString kUntitled = QStringLiteral("이름 없음");
const QString kDocument = QStringLiteral("문서");
const QString kFilesFolder = QStringLiteral("files/");

// A member of an object, of any type; nothing when absent or when `object` is no object.
const Json::Value* member(const Json::Value& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    // The pointer leads into the parsed tree, so it is valid only while the document lives.
    return it == object.end() ? nullptr : &*it;
}

const Json::Value& objectMember(const Json::Value& object, const char* key)
{
    // Static, because a reference to it is returned: callers can chain lookups or loop over a
    // missing or mistyped member without checking it first.
    static const Json::Value empty = Json::Value::object();
    const Json::Value* v = member(object, key);
    return v && v->is_object() ? *v : empty;
}

const Json::Value& arrayMember(const Json::Value& object, const char* key)
{
    static const Json::Value empty = Json::Value::array();
    const Json::Value* v = member(object, key);
    return v && v->is_array() ? *v : empty;
}

QString text(const Json::Value& object, const char* key)
{
    return Json::string(object, key).value_or(QString());
}

QString nonEmptyText(const Json::Value& object, const char* key, const QString& fallback)
{
    const QString value = text(object, key);
    // An empty string counts as absent, so a blank title or vault name gets the fallback too.
    return value.isEmpty() ? fallback : value;
}

ItemKind kindOf(const std::optional<QString>& category)
{
    static const QHash<QString, ItemKind> kinds {
        {QStringLiteral("002"), ItemKind::card},
        {QStringLiteral("101"), ItemKind::bank},
        {QStringLiteral("003"), ItemKind::note},
        {QStringLiteral("004"), ItemKind::identity},
        {QStringLiteral("105"), ItemKind::identity},
        {QStringLiteral("103"), ItemKind::passport},
        {QStringLiteral("106"), ItemKind::passport},
        {QStringLiteral("100"), ItemKind::license},
        {QStringLiteral("109"), ItemKind::wifi},
        {QStringLiteral("006"), ItemKind::document},
    };
    // A missing category and a code outside the table both become a login, so an unfamiliar item
    // is still imported.
    return category ? kinds.value(*category, ItemKind::login) : ItemKind::login;
}

Field customField(const QString& label, const QString& value, bool secret)
{
    Field field;
    // The id is new on every call, so reading the same archive twice gives fields with different
    // ids.
    field.id = QUuid::createUuid();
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
    // Takes the weekday out together with the commas and spaces around it, and leaves one space so
    // that its neighbours do not run together. "dddd, MMMM d, yyyy" becomes " MMMM d, yyyy", and
    // the trim below removes the leading space.
    static const QRegularExpression weekday(QStringLiteral("[,\\s]*d{4}[,\\s]*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(weekday, QStringLiteral(" "));
    return locale.toString(date, format.trimmed());
}

// Turns one section value into a TOTP secret, a file reference or an extra field, chosen by the
// name of the value's member. Content that is empty or of the wrong type adds nothing.
void addSectionField(ConvertedItem& converted, const QString& label, const Json::Value& value)
{
    // The format holds exactly one member; with several, the first is taken.
    if (!value.is_object() || value.empty()) {
        return;
    }
    const auto first = value.items().begin();
    const QString type = Json::qstr(first.key());
    const Json::Value& content = first.value();
    Item& item = converted.item;

    if (type == u"totp") {
        if (!content.is_string() || content.get<std::string>().empty()) {
            return;
        }
        const QString secret = Json::qstr(content.get<std::string>());
        // An item has room for one TOTP secret: the first one found takes it, and later ones are
        // kept as secret extra fields instead of overwriting it.
        if (item.totp.isEmpty()) {
            item.totp = secret;
        } else {
            item.extra.append(customField(label, secret, true));
        }
    } else if (type == u"file") {
        if (const auto id = Json::string(content, "documentId")) {
            // Only the reference is noted here; without a file name of its own, the file is called
            // by the field's label.
            converted.references.append({*id, Json::string(content, "fileName").value_or(label)});
        }
    } else if (type == u"date") {
        // Zero is treated as a date that was not filled in, not as the first day of 1970.
        if (content.is_number() && content.get<double>() != 0) {
            if (const auto date = longDate(content.get<double>())) {
                item.extra.append(customField(label, *date, false));
            }
        }
    } else if (type == u"monthYear") {
        // Year and month share one number: 202503 / 100 gives 2025 and 202503 % 100 gives 3,
        // padded to two digits, so the field reads "2025/03".
        const auto n = Json::integer(content);
        if (n && *n > 0) {
            item.extra.append(customField(
                label, QStringLiteral("%1/%2").arg(*n / 100).arg(*n % 100, 2, 10, QLatin1Char('0')), false));
        }
    } else if (type == u"sshKey") {
        const QString key = text(content, "privateKey");
        if (!key.isEmpty()) {
            item.extra.append(customField(label, key, true));
        }
    } else if (type == u"reference") {
        // Left out on purpose before the general branch, which would otherwise store the content
        // as a readable field.
        return;
    } else {
        // Every other type is kept as text under its label, so an unfamiliar one is not lost. Null
        // and array content has no text and is dropped; only the two types named below are marked
        // secret.
        const QString value = valueText(content).value_or(QString());
        if (!value.isEmpty()) {
            item.extra.append(customField(label, value, type == u"concealed" || type == u"creditCardNumber"));
        }
    }
}

// Reads every entry at most once per import, so many references to one file share its bytes.
class FileResolver
{
public:
    // Keeps a reference to the archive, which must outlive the resolver, and takes the list of
    // names once for the prefix searches.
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
        // The exact name is tried first: id "abc" with "a.pdf" gives "files/abc__a.pdf". If the
        // archive has no such entry, the first name starting with "files/abc" is taken, so a
        // differing file name does not lose the attachment.
        QString name = prefix + QStringLiteral("__") + reference.fileName;
        if (!m_zip.contains(name)) {
            const auto it = std::find_if(m_names.cbegin(), m_names.cend(),
                [&](const QString& candidate) { return candidate.startsWith(prefix); });
            if (it == m_names.cend()) {
                return std::nullopt;
            }
            name = *it;
        }
        // The key is the entry name finally chosen, so references with different file names that
        // end at one entry still share a single read.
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
        // A failed read is stored as well, as an empty optional, so a damaged entry is not
        // inflated again for the next reference.
        m_read.insert(name, bytes);
        return bytes;
    }

private:
    MiniZip& m_zip;
    QStringList m_names;
    QHash<QString, std::optional<QByteArray>> m_read;
};

} // namespace

namespace {

// Works in two passes over the tree: the first only counts items against the limit, the second
// converts them and reads their files. An archive with too many items is thus refused before any
// item is built.
Summary readArchive(const QByteArray& bytes, qint64 outputLimit, const Limits& limits)
{
    // One MiniZip serves export.data and the attachments alike, so all their inflated bytes count
    // against the same output limit.
    MiniZip zip(bytes, outputLimit, limits.zip);
    const QString exportData = QStringLiteral("export.data");
    // The tree costs several times the text: its size is checked before a byte is inflated.
    if (zip.claimedSize(exportData) > limits.exportDataBytes) {
        throw ZipException(ZipError::tooLarge);
    }
    // Json::parse refuses nesting past Json::kMaxDepth before it builds anything.
    const auto document = Json::parse(zip.data(exportData));
    if (!document) {
        throw ExportDataError();
    }
    qint64 items = 0;
    for (const Json::Value& account : arrayMember(*document, "accounts")) {
        for (const Json::Value& vault : arrayMember(account, "vaults")) {
            // Deleted items count too, since their state is not looked at until the second pass.
            // Exactly limits.items is still accepted.
            items += qint64(arrayMember(vault, "items").size());
        }
    }
    if (items > limits.items) {
        throw ZipException(ZipError::tooLarge);
    }

    Summary summary;
    FileResolver files(zip);
    for (const Json::Value& account : arrayMember(*document, "accounts")) {
        for (const Json::Value& vault : arrayMember(account, "vaults")) {
            const QString vaultName = nonEmptyText(objectMember(vault, "attrs"), "name", kDefaultVault);
            for (const Json::Value& element : arrayMember(vault, "items")) {
                const Json::Value* wrapped = member(element, "item");
                // An entry may hold its item under "item" or be the item itself; both forms are
                // read.
                const Json::Value& object = wrapped && wrapped->is_object() ? *wrapped : element;
                if (Json::string(object, "state") == QStringLiteral("deleted")) {
                    // Skipped before conversion, so the files of a deleted item are neither read
                    // nor counted as missing.
                    continue;
                }
                ConvertedItem converted = convertItem(object);
                for (const FileReference& reference : std::as_const(converted.references)) {
                    const auto data = files.read(reference);
                    if (!data) {
                        // Counted per reference, not per file: two references to one damaged entry
                        // add two. The item itself is kept without that attachment.
                        ++summary.missingFiles;
                        continue;
                    }
                    Attachment attachment;
                    // Each reference gets an attachment id of its own, even where the bytes come
                    // from the resolver's earlier read.
                    attachment.id = QUuid::createUuid();
                    attachment.name = reference.fileName;
                    attachment.size = data->size();
                    converted.item.attachments.append(attachment);
                    summary.files.append({converted.item.id, attachment, *data});
                }
                // Must follow the loop over the references, because the item is copied here and
                // attachments added later would not reach the summary.
                summary.entries.append({vaultName, converted.item});
            }
        }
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

// Builds an item from its "overview" and "details" objects. Missing parts leave empty or default
// values, so a sparse entry still becomes an item.
ConvertedItem convertItem(const Json::Value& object)
{
    const Json::Value& overview = objectMember(object, "overview");
    const Json::Value& details = objectMember(object, "details");

    ConvertedItem converted {Item(nonEmptyText(overview, "title", kUntitled)), {}};
    Item& item = converted.item;
    item.kind = kindOf(Json::string(object, "categoryUuid"));

    const QString url = text(overview, "url");
    // The main address goes in first and so stays at the front; the list below often may repeat
    // it, and repeats are skipped.
    if (!url.isEmpty()) {
        item.urls.append(url);
    }
    for (const Json::Value& entry : arrayMember(overview, "urls")) {
        const QString other = text(entry, "url");
        if (!other.isEmpty() && !item.urls.contains(other)) {
            item.urls.append(other);
        }
    }

    const Json::Value& tags = arrayMember(overview, "tags");
    // All or nothing: a single tag that is not a string drops the whole list. An empty list passes
    // and adds nothing.
    if (std::all_of(tags.begin(), tags.end(), [](const Json::Value& tag) { return tag.is_string(); })) {
        for (const Json::Value& tag : tags) {
            item.tags.append(Json::qstr(tag.get<std::string>()));
        }
    }

    item.favorite = Json::integer(object, "favIndex").value_or(0) > 0;
    item.archived = Json::string(object, "state") == QStringLiteral("archived");
    item.notes = text(details, "notesPlain");
    if (const auto created = Json::number(object, "createdAt")) {
        item.created = Date::fromUnix(*created);
    }
    if (const auto updated = Json::number(object, "updatedAt")) {
        item.modified = Date::fromUnix(*updated);
    }

    for (const Json::Value& field : arrayMember(details, "loginFields")) {
        if (!field.is_object()) {
            continue;
        }
        const QString value = text(field, "value");
        const auto designation = Json::string(field, "designation");
        // A designated field sets the item's own username or password, even to an empty value, and
        // a later one of the same designation replaces it. Other fields become extra fields,
        // unless empty.
        if (designation == QStringLiteral("username")) {
            item.username = value;
        } else if (designation == QStringLiteral("password")) {
            item.password = value;
        } else if (!value.isEmpty()) {
            Field custom
                = customField(text(field, "name"), value, Json::string(field, "fieldType") == QStringLiteral("P"));
            // Sets fields of the login form apart from section fields, which keep the default.
            custom.form = true;
            item.extra.append(custom);
        }
    }
    // Runs after the login fields so that a password found there wins over the one directly under
    // "details".
    if (item.password.isEmpty()) {
        item.password = text(details, "password");
    }

    for (const Json::Value& old : arrayMember(details, "passwordHistory")) {
        if (const auto value = Json::string(old, "value")) {
            item.passwordHistory.append(*value);
        }
    }

    if (const Json::Value* document = member(details, "documentAttributes"); document && document->is_object()) {
        if (const auto id = Json::string(*document, "documentId")) {
            converted.references.append({*id, Json::string(*document, "fileName").value_or(kDocument)});
        }
    }

    for (const Json::Value& section : arrayMember(details, "sections")) {
        if (!section.is_object()) {
            continue;
        }
        const QString sectionTitle = text(section, "title");
        for (const Json::Value& field : arrayMember(section, "fields")) {
            if (const Json::Value* value = member(field, "value")) {
                // A field without a title takes its section's, which may itself be empty.
                addSectionField(converted, nonEmptyText(field, "title", sectionTitle), *value);
            }
        }
    }
    return converted;
}

// Gives the text of a value of any JSON type; null and arrays have none and give nothing.
std::optional<QString> valueText(const Json::Value& value)
{
    if (value.is_string()) {
        return Json::qstr(value.get<std::string>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (value.is_number_integer()) {
        // Unsigned numbers are read as such, because those above the signed 64-bit maximum would
        // not fit a qint64.
        return value.is_number_unsigned() ? QString::number(value.get<quint64>())
                                          : QString::number(value.get<qint64>());
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Whole numbers lose their fraction part, so 5.0 reads "5", while 1.5 goes through dump.
        // The bound lies just under 2^53, up to which a double holds every integer exactly.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) {
            return QString::number(qint64(d));
        }
        return Json::qstr(value.dump());
    }
    if (value.is_object()) {
        // Address parts come in this fixed order, followed by any other string members. With a
        // city "Seoul", a zip "04524" and no street the text is "Seoul 04524".
        static const char* const known[] = {"street", "city", "state", "zip", "country"};
        QStringList parts;
        for (const char* key : known) {
            parts.append(text(value, key));
        }
        for (const auto& [key, member] : value.items()) {
            if (std::find(std::begin(known), std::end(known), key) == std::end(known) && member.is_string()) {
                parts.append(Json::qstr(member.get<std::string>()));
            }
        }
        // Absent parts were added as empty strings; removing them keeps the join from leaving
        // double spaces.
        parts.removeAll(QString());
        return parts.join(QLatin1Char(' '));
    }
    return std::nullopt;
}

} // namespace OnePuxTreeReader
