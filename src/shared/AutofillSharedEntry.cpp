#include "shared/AutofillSharedEntry.h"

namespace AutofillShared {

Json::Value Entry::toJson() const
{
    Json::Value urlArray = Json::Value::array();
    for (const QString& url : urls) {
        urlArray.push_back(Json::str(url));
    }
    Json::Value passkeyArray = Json::Value::array();
    for (const Passkey& passkey : passkeys) {
        passkeyArray.push_back(passkey.toJson());
    }
    Json::Value v = Json::Value::object();
    v["id"] = Json::str(Json::uuidText(id));
    v["title"] = Json::str(title);
    v["username"] = Json::str(username);
    v["password"] = Json::str(password);
    v["totp"] = Json::str(totp);
    v["urls"] = std::move(urlArray);
    v["owner"] = Json::str(owner);
    v["passkeys"] = std::move(passkeyArray);
    return v;
}

std::optional<Entry> Entry::fromJson(const Json::Value& value)
{
    const auto id = Json::uuid(value, "id");
    const auto title = Json::string(value, "title");
    const auto username = Json::string(value, "username");
    const auto password = Json::string(value, "password");
    const auto totp = Json::string(value, "totp");
    const auto owner = Json::string(value, "owner");
    if (!id || !title || !username || !password || !totp || !owner) {
        return std::nullopt;
    }
    const auto urlArray = value.find("urls");
    const auto passkeyArray = value.find("passkeys");
    if (urlArray == value.end() || !urlArray->is_array() || passkeyArray == value.end() || !passkeyArray->is_array()) {
        return std::nullopt;
    }
    Entry entry;
    entry.id = *id;
    entry.title = *title;
    entry.username = *username;
    entry.password = *password;
    entry.totp = *totp;
    entry.owner = *owner;
    for (const Json::Value& url : *urlArray) {
        if (!url.is_string()) {
            return std::nullopt;
        }
        entry.urls.append(Json::qstr(url.get<std::string>()));
    }
    for (const Json::Value& element : *passkeyArray) {
        auto passkey = Passkey::fromJson(element);
        if (!passkey) {
            return std::nullopt;
        }
        entry.passkeys.append(std::move(*passkey));
    }
    return entry;
}

size_t qHash(const Entry& entry, size_t seed) noexcept
{
    seed = qHashMulti(seed, entry.id, entry.title, entry.username, entry.password, entry.totp, entry.urls, entry.owner);
    for (const Passkey& p : entry.passkeys) {
        seed = qHashMulti(
            seed, p.rpID, p.userName, p.userHandle, p.credentialID, p.privateKey, p.created.sinceReference);
    }
    return seed;
}

} // namespace AutofillShared
