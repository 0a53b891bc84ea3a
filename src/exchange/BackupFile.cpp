/*
 * Converts a backup between its in-memory form and JSON. Both directions spell the same keys, so a
 * key renamed in toJson must be renamed in fromJson too, and backups already written under the old
 * key would then be refused. Reading gives a complete document or nothing, because the first part
 * of a wrong type ends it.
 */
#include "exchange/BackupFile.h"

Json::Value BackupFile::toJson() const
{
    Json::Value json = Json::Value::object();
    json["created"] = Json::dateValue(created);
    Json::Value names = Json::Value::array();
    for (const QString& name : vaults) {
        names.push_back(Json::str(name));
    }
    json["vaults"] = names;
    Json::Value list = Json::Value::array();
    for (const Entry& entry : entries) {
        Json::Value one = Json::Value::object();
        one["vault"] = Json::str(entry.vault);
        one["item"] = entry.item.toJson();
        list.push_back(std::move(one));
    }
    json["entries"] = std::move(list);
    Json::Value bodies = Json::Value::object();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // JSON strings cannot carry arbitrary bytes, so a body is stored as base64: the three
        // bytes "abc" become "YWJj".
        bodies[Json::str(it.key())] = Json::str(Json::base64(it.value()));
    }
    json["files"] = std::move(bodies);
    return json;
}

std::optional<BackupFile> BackupFile::fromJson(const Json::Value& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto created = Json::date(value, "created");
    const auto vaults = value.find("vaults");
    const auto entries = value.find("entries");
    const auto files = value.find("files");
    // Each iterator is compared with end() before it is dereferenced, so the order of these tests
    // matters.
    if (!created || vaults == value.end() || !vaults->is_array() || entries == value.end() || !entries->is_array()
        || files == value.end() || !files->is_object()) {
        return std::nullopt;
    }
    BackupFile backup;
    backup.created = *created;
    for (const Json::Value& name : *vaults) {
        if (!name.is_string()) {
            return std::nullopt;
        }
        backup.vaults.append(Json::qstr(name.get<std::string>()));
    }
    for (const Json::Value& entry : *entries) {
        if (!entry.is_object()) {
            return std::nullopt;
        }
        const auto vault = Json::string(entry, "vault");
        const auto item = entry.find("item");
        if (!vault || item == entry.end()) {
            return std::nullopt;
        }
        // One item that does not decode rejects the whole document, so a caller never gets a
        // shortened list of entries.
        auto decoded = Item::fromJson(*item);
        if (!decoded) {
            return std::nullopt;
        }
        backup.entries.append({*vault, *decoded});
    }
    for (auto it = files->begin(); it != files->end(); ++it) {
        if (!it.value().is_string()) {
            return std::nullopt;
        }
        const auto bytes = Json::fromBase64(it.value().get<std::string>());
        if (!bytes) {
            return std::nullopt;
        }
        backup.files.insert(Json::qstr(it.key()), *bytes);
    }
    return backup;
}
