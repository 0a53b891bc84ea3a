#include "core/sync/Outbox.h"

#include "platform/files/PrivateFiles.h"
#include "platform/secrets/Crypto.h"
#include "shared/JsonCoding.h"

#include <QFile>
#include <QFileInfo>

namespace {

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

std::optional<Item> itemOf(const Json::Value& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return Item::fromJson(*found);
}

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

bool write(const QString& path, const QByteArray& key, const QList<OutboxEntry>& entries)
{
    if (entries.isEmpty()) {
        // An empty outbox is no file: nothing sealed lies around once everything is sent.
        return !QFileInfo::exists(path) || QFile::remove(path);
    }
    const auto box = Crypto::sealGcm(key, encode(entries));
    return box && PrivateFiles::writeAtomically(path, *box);
}

std::optional<QList<OutboxEntry>> read(const QString& path, const QByteArray& key)
{
    QFile file(path);
    if (!file.exists()) {
        return QList<OutboxEntry> {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const auto plain = Crypto::openGcm(key, file.readAll());
    if (!plain) {
        return std::nullopt;
    }
    return decode(*plain);
}

QString bodyPath(const QString& folder, const QUuid& attachmentID)
{
    return folder + u'/' + Json::uuidText(attachmentID) + QStringLiteral(".bin");
}

bool writeBody(const QString& folder, const QByteArray& key, const QUuid& attachmentID, const QByteArray& body)
{
    const auto box = Crypto::sealGcm(key, body);
    return box && PrivateFiles::makeFolder(folder)
        && PrivateFiles::writeAtomically(bodyPath(folder, attachmentID), *box);
}

std::optional<QByteArray> readBody(const QString& folder, const QByteArray& key, const QUuid& attachmentID)
{
    QFile file(bodyPath(folder, attachmentID));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return Crypto::openGcm(key, file.readAll());
}

void removeBody(const QString& folder, const QUuid& attachmentID)
{
    QFile::remove(bodyPath(folder, attachmentID));
}

} // namespace Outbox
