/*
 * Turns waiting changes into JSON, seals them with GCM and keeps them in a journal file that is
 * replayed on load. Writing goes from toJson through changeBody to record, which frames one sealed
 * box; append adds such a frame to the file, and write builds a fresh file from them. Loading
 * takes the same path backwards through changeOf and fromJson and folds the records into one map
 * by serial. Nothing is held in memory between calls, so the file is the only state and every call
 * on it needs the same key. Attachment bodies are sealed separately, one file per id.
 */
#include "core/sync/Outbox.h"

#include "platform/files/PrivateFiles.h"
#include "platform/secrets/Crypto.h"
#include "shared/JsonCoding.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These strings are stored in the file, so changing one makes entries already waiting under it
// unreadable.
const char* kindName(OutboxEntry::Kind kind)
{
    switch (kind) {
    case OutboxEntry::Kind::saveItem:
        return "save";
    case OutboxEntry::Kind::removeItem:
        return "remove";
    case OutboxEntry::Kind::createVault:
        return "createVault";
    case OutboxEntry::Kind::renameVault:
        return "renameVault";
    }
    return "save";
}

// Searches by comparing with kindName, so the spelling lives in one place. A new kind has to be
// added to this list as well as to the switch there, or entries of it are written and then refused
// on load.
std::optional<OutboxEntry::Kind> kindOf(const QString& name)
{
    for (const auto kind : {OutboxEntry::Kind::saveItem, OutboxEntry::Kind::removeItem, OutboxEntry::Kind::createVault,
             OutboxEntry::Kind::renameVault}) {
        if (name == QLatin1String(kindName(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

Json::Value ids(const QList<QUuid>& list)
{
    Json::Value array = Json::Value::array();
    for (const QUuid& id : list) {
        array.push_back(Json::str(Json::uuidText(id)));
    }
    return array;
}

// A missing key is an empty list, but a value of the wrong shape, or a single id that does not
// parse, fails the whole list. That keeps a damaged list from passing as a shorter one, which
// would drop a file to send or delete.
std::optional<QList<QUuid>> idsOf(const Json::Value& object, const char* key)
{
    QList<QUuid> result;
    const auto found = object.find(key);
    if (found == object.end()) {
        return result;
    }
    if (!found->is_array()) {
        return std::nullopt;
    }
    for (const Json::Value& element : *found) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        const auto id = Json::parseUuid(Json::qstr(element.get<std::string>()));
        if (!id) {
            return std::nullopt;
        }
        result.append(*id);
    }
    return result;
}

// A missing key and a JSON null both read as nothing, because toJson writes null for an item that
// is not set. The caller decides whether that is acceptable: a save may lack its base but not its
// item.
std::optional<Item> itemOf(const Json::Value& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return Item::fromJson(*found);
}

// Only the fields the entry's kind uses are written; the others come back from fromJson with their
// defaults.
Json::Value toJson(const OutboxEntry& entry)
{
    Json::Value json = Json::Value::object();
    json["serial"] = entry.serial;
    json["kind"] = kindName(entry.kind);
    switch (entry.kind) {
    case OutboxEntry::Kind::saveItem:
        json["item"] = entry.item ? entry.item->toJson() : Json::Value();
        json["base"] = entry.base ? entry.base->toJson() : Json::Value();
        json["baseTag"] = Json::str(entry.baseTag);
        json["addedFiles"] = ids(entry.addedFiles);
        json["removedFiles"] = ids(entry.removedFiles);
        break;
    case OutboxEntry::Kind::removeItem: {
        json["id"] = Json::str(Json::uuidText(entry.removedID));
        Json::Value removals = Json::Value::array();
        for (const OutboxEntry::Removal& removal : entry.removals) {
            Json::Value one = Json::Value::object();
            one["vault"] = Json::str(removal.vaultKey);
            one["tag"] = Json::str(removal.changeTag);
            one["expected"] = removal.expected.toJson();
            one["withFiles"] = removal.withFiles;
            removals.push_back(std::move(one));
        }
        json["removals"] = std::move(removals);
        break;
    }
    case OutboxEntry::Kind::createVault:
    case OutboxEntry::Kind::renameVault:
        json["vault"] = Json::str(entry.vaultKey);
        json["name"] = Json::str(entry.name);
        break;
    }
    return json;
}

// Refuses the entry as a whole when a field its kind cannot do without is missing or malformed.
// The callers then refuse the whole record or document, so a change is never half restored.
std::optional<OutboxEntry> fromJson(const Json::Value& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto serial = Json::integer(json, "serial");
    const auto kindText = Json::string(json, "kind");
    const auto kind = kindText ? kindOf(*kindText) : std::nullopt;
    if (!serial || *serial < 0 || !kind) {
        return std::nullopt;
    }
    OutboxEntry entry;
    entry.serial = quint64(*serial);
    entry.kind = *kind;
    switch (*kind) {
    case OutboxEntry::Kind::saveItem: {
        entry.item = itemOf(json, "item");
        entry.base = itemOf(json, "base");
        // A missing tag becomes the empty string, which already means that the tag is unknown.
        entry.baseTag = Json::string(json, "baseTag").value_or(QString());
        const auto added = idsOf(json, "addedFiles");
        const auto removed = idsOf(json, "removedFiles");
        if (!entry.item || !added || !removed) {
            return std::nullopt;
        }
        entry.addedFiles = *added;
        entry.removedFiles = *removed;
        break;
    }
    case OutboxEntry::Kind::removeItem: {
        const auto id = Json::uuid(json, "id");
        const auto removals = json.find("removals");
        if (!id || removals == json.end() || !removals->is_array()) {
            return std::nullopt;
        }
        entry.removedID = *id;
        for (const Json::Value& one : *removals) {
            const auto vault = one.is_object() ? Json::string(one, "vault") : std::nullopt;
            const auto expected = one.is_object() ? itemOf(one, "expected") : std::nullopt;
            if (!vault || !expected) {
                return std::nullopt;
            }
            // Without a "withFiles" value the attachment records go too, the same default as the
            // struct's.
            entry.removals.append({*vault, Json::string(one, "tag").value_or(QString()), *expected,
                Json::boolean(one, "withFiles").value_or(true)});
        }
        break;
    }
    case OutboxEntry::Kind::createVault:
    case OutboxEntry::Kind::renameVault: {
        const auto vault = Json::string(json, "vault");
        const auto name = Json::string(json, "name");
        if (!vault || !name) {
            return std::nullopt;
        }
        entry.vaultKey = *vault;
        entry.name = *name;
        break;
    }
    }
    return entry;
}

} // namespace

// A save and a removal of the same item give the same text, as both go through Json::uuidText, so
// they count as one subject. A vault's creation and renaming likewise share its key. A save
// without an item gives an empty string.
QString OutboxEntry::subject() const
{
    switch (kind) {
    case Kind::saveItem:
        return item ? Json::uuidText(item->id) : QString();
    case Kind::removeItem:
        return Json::uuidText(removedID);
    case Kind::createVault:
    case Kind::renameVault:
        return vaultKey;
    }
    return {};
}

namespace Outbox {

// Gives the plain JSON only; sealing it is left to the caller, and decode expects it already
// opened.
QByteArray encode(const QList<OutboxEntry>& entries)
{
    Json::Value list = Json::Value::array();
    for (const OutboxEntry& entry : entries) {
        list.push_back(toJson(entry));
    }
    Json::Value document = Json::Value::object();
    document["version"] = 1;
    document["entries"] = std::move(list);
    return Json::dump(document);
}

std::optional<QList<OutboxEntry>> decode(const QByteArray& document)
{
    const auto json = Json::parse(document);
    // A missing version also differs from 1, so it is refused just like an unknown one.
    if (!json || !json->is_object() || Json::integer(*json, "version") != 1) {
        return std::nullopt;
    }
    const auto list = json->find("entries");
    if (list == json->end() || !list->is_array()) {
        return std::nullopt;
    }
    QList<OutboxEntry> entries;
    for (const Json::Value& element : *list) {
        auto entry = fromJson(element);
        if (!entry) {
            return std::nullopt;
        }
        entries.append(std::move(*entry));
    }
    return entries;
}

namespace {

// The first bytes of a journal; a file of the first format starts with a random nonce instead.
constexpr char kMagic[] = "QLTOBX2\n";
// One less than the size of kMagic, which also holds the terminating zero; that zero is not part
// of the file.
constexpr qint64 kMagicLength = 8;

// Empty parts are left out to keep records small. For checkCache, absent and false differ: absent
// leaves the flag as earlier records set it, false clears it.
QByteArray changeBody(const Change& change)
{
    Json::Value json = Json::Value::object();
    if (!change.leaving.isEmpty()) {
        Json::Value leaving = Json::Value::array();
        for (const quint64 serial : change.leaving) {
            leaving.push_back(serial);
        }
        json["leave"] = std::move(leaving);
    }
    if (!change.entries.isEmpty()) {
        Json::Value entries = Json::Value::array();
        for (const OutboxEntry& entry : change.entries) {
            entries.push_back(toJson(entry));
        }
        json["put"] = std::move(entries);
    }
    if (change.checkCache) {
        json["checkCache"] = *change.checkCache;
    }
    return Json::dump(json);
}

// An absent key means no change of that sort, while a present but malformed one makes the whole
// record unreadable. Applying only its readable half could remove an entry without adding the one
// meant to replace it.
std::optional<Change> changeOf(const QByteArray& body)
{
    const auto json = Json::parse(body);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    Change change;
    if (const auto leaving = json->find("leave"); leaving != json->end()) {
        if (!leaving->is_array()) {
            return std::nullopt;
        }
        for (const Json::Value& serial : *leaving) {
            const auto value = Json::integer(serial);
            if (!value || *value < 0) {
                return std::nullopt;
            }
            change.leaving.append(quint64(*value));
        }
    }
    if (const auto entries = json->find("put"); entries != json->end()) {
        if (!entries->is_array()) {
            return std::nullopt;
        }
        for (const Json::Value& element : *entries) {
            auto entry = fromJson(element);
            if (!entry) {
                return std::nullopt;
            }
            change.entries.append(std::move(*entry));
        }
    }
    change.checkCache = Json::boolean(*json, "checkCache");
    return change;
}

// The limit applies to the sealed box, without the 4 length bytes, exactly as load checks it; a
// longer record would be taken for damage there, so it is refused before it reaches the disk.
std::optional<QByteArray> record(const QByteArray& key, const Change& change)
{
    const auto box = Crypto::sealGcm(key, changeBody(change));
    if (!box || box->size() > kMaxRecordLength) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(4 + box->size());
    const auto length = quint32(box->size());
    // Lowest byte first: a box of 300 bytes (0x12C) gets the header 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(char((length >> shift) & 0xff));
    }
    out.append(*box);
    return out;
}

// A single write may take only part of the bytes, so the rest is sent again until none is left. An
// interrupted call is repeated; a result of zero counts as failure, since retrying it could loop
// forever.
bool writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes = bytes.sliced(written);
    }
    return true;
}

} // namespace

// The file is built in memory first, so a record that cannot be sealed leaves the one on disk
// untouched. The entries given replace everything in the file: a record appended after the caller
// gathered them would be lost.
bool write(const QString& path, const QByteArray& key, const QList<OutboxEntry>& entries, bool checkCache)
{
    if (entries.isEmpty() && !checkCache) {
        // An empty outbox is no file: nothing sealed lies around once everything is sent.
        return !QFileInfo::exists(path) || QFile::remove(path);
    }
    QByteArray file(kMagic, kMagicLength);
    if (checkCache) {
        const auto flag = record(key, Change {{}, {}, true});
        if (!flag) {
            return false;
        }
        file.append(*flag);
    }
    // One record per entry: each stays within the record bound however many wait.
    for (const OutboxEntry& entry : entries) {
        const auto one = record(key, Change {{}, {entry}, std::nullopt});
        if (!one) {
            return false;
        }
        file.append(*one);
    }
    return PrivateFiles::writeAtomically(path, file);
}

bool append(const QString& path, const QByteArray& key, const Change& change)
{
    const auto bytes = record(key, change);
    if (!bytes) {
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    // Opened without O_CREAT, so a missing file shows up as ENOENT and is made together with its
    // header instead of starting out empty.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        // The first record makes the file, whole or not at all.
        return errno == ENOENT && PrivateFiles::writeAtomically(path, QByteArray(kMagic, kMagicLength) + *bytes);
    }
    // Zeroed so that a failed fstat leaves the size at 0, and the cleanup below then does not cut
    // the file.
    struct stat before
    {
    };
    // The size is taken before anything is written, as the cleanup needs the old end of the file.
    // Success is reported only after fdatasync, since until then the record may exist only in the
    // system's cache.
    bool written = ::fstat(fd, &before) == 0 && writeAll(fd, *bytes) && ::fdatasync(fd) == 0;
    if (!written) {
        // A part written on a full disk would be read as a torn record: it goes.
        if (before.st_size > 0 && ::ftruncate(fd, before.st_size) == 0) {
            ::fdatasync(fd);
        }
    }
    ::close(fd);
    return written;
}

// Replays the journal from the start, a later record overriding an earlier one. On damage it keeps
// what was read so far and sets `damaged`, so callers must look at that flag before taking the
// entries as complete.
Contents load(const QString& path, const QByteArray& key)
{
    Contents contents;
    QFile file(path);
    if (!file.exists()) {
        return contents;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        contents.damaged = true;
        return contents;
    }
    const QByteArray magic = file.read(kMagicLength);
    if (magic != QByteArrayView(kMagic, kMagicLength)) {
        // The first format: one sealed list, read whole and migrated by the caller.
        file.seek(0);
        // This format is a single box, so it opens completely or not at all; there is no readable
        // beginning to keep as with the journal.
        const auto plain = Crypto::openGcm(key, file.readAll());
        const auto entries = plain ? decode(*plain) : std::nullopt;
        if (entries) {
            contents.entries = *entries;
            contents.migrated = true;
        } else {
            contents.damaged = true;
        }
        return contents;
    }
    // Ordered by serial, which is the order the entries were made in.
    std::map<quint64, OutboxEntry> entries;
    for (;;) {
        // No bytes at all means the file ended exactly between two records, the normal end; one to
        // three bytes are a torn header and caught below.
        const QByteArray header = file.read(4);
        if (header.isEmpty()) {
            break;
        }
        quint32 length = 0;
        for (int i = 0; i < header.size(); ++i) {
            // Reverses the loop in record: 2C 01 00 00 gives 44 + 1 * 256 = 300.
            length |= quint32(quint8(header.at(i))) << (8 * i);
        }
        // A torn or damaged record ends what can be read: what follows has no frame to trust.
        if (header.size() < 4 || length < quint32(Crypto::kGcmNonceLength + Crypto::kGcmTagLength)
            || length > kMaxRecordLength || file.size() - file.pos() < qint64(length)) {
            contents.damaged = true;
            break;
        }
        const auto body = Crypto::openGcm(key, file.read(length));
        const auto change = body ? changeOf(*body) : std::nullopt;
        if (!change) {
            contents.damaged = true;
            break;
        }
        // Removals come before additions, so a serial named in both ends up present with its new
        // content. A serial not in the map is ignored.
        for (const quint64 serial : change->leaving) {
            entries.erase(serial);
        }
        for (const OutboxEntry& entry : change->entries) {
            // An entry put again under its serial replaces the old one and keeps its place in the
            // order.
            entries.insert_or_assign(entry.serial, entry);
        }
        if (change->checkCache) {
            contents.checkCache = *change->checkCache;
        }
        ++contents.records;
    }
    if (contents.records == 0 && !contents.damaged) {
        // A header alone is never written: the first record comes with it.
        contents.damaged = true;
    }
    for (auto& [serial, entry] : entries) {
        contents.entries.append(std::move(entry));
    }
    return contents;
}

// A missing file gives an empty list, not nothing. Use load instead where the entries ahead of the
// damage are still wanted.
std::optional<QList<OutboxEntry>> read(const QString& path, const QByteArray& key)
{
    Contents contents = load(path, key);
    if (contents.damaged) {
        return std::nullopt;
    }
    return std::move(contents.entries);
}

QString bodyPath(const QString& folder, const QUuid& attachmentID)
{
    return folder + u'/' + Json::uuidText(attachmentID) + QStringLiteral(".bin");
}

// Sealing comes first, so if it fails neither the folder nor the file is touched. A body already
// stored under this id is replaced.
bool writeBody(const QString& folder, const QByteArray& key, const QUuid& attachmentID, const QByteArray& body)
{
    const auto box = Crypto::sealGcm(key, body);
    return box && PrivateFiles::makeFolder(folder)
        && PrivateFiles::writeAtomically(bodyPath(folder, attachmentID), *box);
}

// Nothing is returned both when the file cannot be opened and when its content does not open with
// the key; the caller cannot tell the two apart.
std::optional<QByteArray> readBody(const QString& folder, const QByteArray& key, const QUuid& attachmentID)
{
    QFile file(bodyPath(folder, attachmentID));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return Crypto::openGcm(key, file.readAll());
}

// The result is ignored, so removing a body that is already gone is no error.
void removeBody(const QString& folder, const QUuid& attachmentID)
{
    QFile::remove(bodyPath(folder, attachmentID));
}

} // namespace Outbox
