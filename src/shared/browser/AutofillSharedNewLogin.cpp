/*
 * Turns a pending login into a JSON object of five text members and back. Both directions spell
 * the same key names, so a key renamed in only one of them makes logins already queued unreadable.
 */
#include "shared/browser/AutofillSharedNewLogin.h"

namespace AutofillShared {

Json::Value NewLogin::toJson() const
{
    Json::Value v = Json::Value::object();
    v["id"] = Json::str(Json::uuidText(id));
    v["site"] = Json::str(site);
    v["title"] = Json::str(title);
    v["username"] = Json::str(username);
    v["password"] = Json::str(password);
    return v;
}

std::optional<NewLogin> NewLogin::fromJson(const Json::Value& value)
{
    const auto id = Json::uuid(value, "id");
    const auto site = Json::string(value, "site");
    const auto title = Json::string(value, "title");
    const auto username = Json::string(value, "username");
    const auto password = Json::string(value, "password");
    if (!id || !site || !title || !username || !password) {
        return std::nullopt;
    }
    return NewLogin {*id, *site, *title, *username, *password};
}

} // namespace AutofillShared
