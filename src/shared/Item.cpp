#include "shared/Item.h"

#include "shared/Text.h"

#include <QUrl>
#include <cmath>

namespace {

Json::Value stringArray(const QStringList& list)
{
    Json::Value array = Json::Value::array();
    for (const QString& s : list) {
        array.push_back(Json::str(s));
    }
    return array;
}

template <typename T> Json::Value objectArray(const QList<T>& list)
{
    Json::Value array = Json::Value::array();
    for (const T& element : list) {
        array.push_back(element.toJson());
    }
    return array;
}

const Json::Value* member(const Json::Value& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A list is all or nothing: one unreadable element drops the whole list.
std::optional<QStringList> readStrings(const Json::Value& object, const char* key)
{
    const Json::Value* array = member(object, key);
    if (!array || !array->is_array()) {
        return std::nullopt;
    }
    QStringList list;
    list.reserve(qsizetype(array->size()));
    for (const Json::Value& element : *array) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        list.append(Json::qstr(element.get<std::string>()));
    }
    return list;
}

template <typename T> std::optional<QList<T>> readObjects(const Json::Value& object, const char* key)
{
    const Json::Value* array = member(object, key);
    if (!array || !array->is_array()) {
        return std::nullopt;
    }
    QList<T> list;
    list.reserve(qsizetype(array->size()));
    for (const Json::Value& element : *array) {
        auto decoded = T::fromJson(element);
        if (!decoded) {
            return std::nullopt;
        }
        list.append(std::move(*decoded));
    }
    return list;
}

// Dates must be finite: an overflowing number in the file would otherwise be written back as null.
std::optional<Date> readDate(const Json::Value& object, const char* key)
{
    const auto date = Json::date(object, key);
    return date && std::isfinite(date->sinceReference) ? date : std::nullopt;
}

} // namespace

// MARK: - Field

Json::Value Field::toJson() const
{
    Json::Value v = Json::Value::object();
    v["id"] = Json::str(Json::uuidText(id));
    v["label"] = Json::str(label);
    v["value"] = Json::str(value);
    v["secret"] = secret;
    if (form) {
        v["form"] = *form;
    }
    return v;
}

std::optional<Field> Field::fromJson(const Json::Value& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto id = Json::uuid(value, "id");
    const auto label = Json::string(value, "label");
    const auto text = Json::string(value, "value");
    const auto secret = Json::boolean(value, "secret");
    if (!id || !label || !text || !secret) {
        return std::nullopt;
    }
    Field field {*id, *label, *text, *secret, std::nullopt};
    // "form" is optional: absent or null means none, any other non-flag fails the field.
    if (const Json::Value* form = member(value, "form"); form && !form->is_null()) {
        if (!form->is_boolean()) {
            return std::nullopt;
        }
        field.form = form->get<bool>();
    }
    return field;
}

// MARK: - Attachment

Json::Value Attachment::toJson() const
{
    Json::Value v = Json::Value::object();
    v["id"] = Json::str(Json::uuidText(id));
    v["name"] = Json::str(name);
    v["size"] = size;
    return v;
}

std::optional<Attachment> Attachment::fromJson(const Json::Value& value)
{
    const auto id = Json::uuid(value, "id");
    const auto name = Json::string(value, "name");
    const auto size = Json::integer(value, "size");
    if (!id || !name || !size) {
        return std::nullopt;
    }
    return Attachment {*id, *name, *size};
}

// MARK: - Passkey

Json::Value Passkey::toJson() const
{
    Json::Value v = Json::Value::object();
    v["rpID"] = Json::str(rpID);
    v["userName"] = Json::str(userName);
    v["userHandle"] = Json::str(Json::base64(userHandle));
    v["credentialID"] = Json::str(Json::base64(credentialID));
    v["privateKey"] = Json::str(Json::base64(privateKey));
    v["created"] = Json::dateValue(created);
    return v;
}

std::optional<Passkey> Passkey::fromJson(const Json::Value& value)
{
    const auto rpID = Json::string(value, "rpID");
    const auto userName = Json::string(value, "userName");
    const auto userHandle = Json::bytes(value, "userHandle");
    const auto credentialID = Json::bytes(value, "credentialID");
    const auto privateKey = Json::bytes(value, "privateKey");
    const auto created = readDate(value, "created");
    if (!rpID || !userName || !userHandle || !credentialID || !privateKey || !created) {
        return std::nullopt;
    }
    return Passkey {*rpID, *userName, *userHandle, *credentialID, *privateKey, *created};
}

// MARK: - Item

Item::Item(const QString& title)
    : id(QUuid::createUuid())
    , title(title)
    , created(Date::now())
    , modified(created)
{ }

Json::Value Item::toJson() const
{
    Json::Value v = Json::Value::object();
    v["id"] = Json::str(Json::uuidText(id));
    v["vaultID"] = Json::str(vaultID);
    v["kind"] = Json::str(ItemKinds::rawValue(kind));
    v["title"] = Json::str(title);
    v["username"] = Json::str(username);
    v["password"] = Json::str(password);
    v["totp"] = Json::str(totp);
    v["urls"] = stringArray(urls);
    v["notes"] = Json::str(notes);
    v["extra"] = objectArray(extra);
    v["favorite"] = favorite;
    v["attachments"] = objectArray(attachments);
    v["tags"] = stringArray(tags);
    v["passwordHistory"] = stringArray(passwordHistory);
    v["archived"] = archived;
    v["trashed"] = trashed;
    v["passkeys"] = objectArray(passkeys);
    v["apps"] = stringArray(apps);
    v["created"] = Json::dateValue(created);
    v["modified"] = Json::dateValue(modified);
    return v;
}

std::optional<Item> Item::fromJson(const Json::Value& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    // Every key on its own: whatever cannot be read takes its default and never spoils another key.
    Item item;
    const Date now = item.created;
    item.id = Json::uuid(value, "id").value_or(item.id);
    item.vaultID = Json::string(value, "vaultID").value_or(QString());
    if (const auto raw = Json::string(value, "kind")) {
        item.kind = ItemKinds::fromRawValue(*raw).value_or(ItemKind::login);
    }
    item.title = Json::string(value, "title").value_or(QString());
    item.username = Json::string(value, "username").value_or(QString());
    item.password = Json::string(value, "password").value_or(QString());
    item.totp = Json::string(value, "totp").value_or(QString());
    item.urls = readStrings(value, "urls").value_or(QStringList());
    item.notes = Json::string(value, "notes").value_or(QString());
    item.extra = readObjects<Field>(value, "extra").value_or(QList<Field>());
    item.favorite = Json::boolean(value, "favorite").value_or(false);
    item.attachments = readObjects<Attachment>(value, "attachments").value_or(QList<Attachment>());
    item.tags = readStrings(value, "tags").value_or(QStringList());
    item.passwordHistory = readStrings(value, "passwordHistory").value_or(QStringList());
    item.archived = Json::boolean(value, "archived").value_or(false);
    item.trashed = Json::boolean(value, "trashed").value_or(false);
    item.passkeys = readObjects<Passkey>(value, "passkeys").value_or(QList<Passkey>());
    item.apps = readStrings(value, "apps").value_or(QStringList());
    item.created = readDate(value, "created").value_or(now);
    item.modified = readDate(value, "modified").value_or(now);
    return item;
}

QString Item::subtitle() const
{
    if (!username.isEmpty()) {
        return username;
    }
    if (!urls.isEmpty()) {
        return urls.first();
    }
    return ItemKinds::label(kind);
}

QString Item::monogram() const
{
    const QStringList chars = Text::characters(title);
    if (chars.isEmpty()) {
        return QStringLiteral("?");
    }
    QString pick = chars.first();
    for (const QString& c : chars) {
        qsizetype at = 0;
        if (Text::isLetter(Text::nextCodePoint(c, at))) {
            pick = c;
            break;
        }
    }
    // The icon holds one character: a letter whose capital is two ("ß") stays as it is.
    const QString upper = pick.toUpper();
    return Text::characterCount(upper) == 1 ? upper : pick;
}

namespace {

// The host as written in `address`: QUrl lower-cases it, but the search compares under the user's
// locale (a Turkish dotted or dotless i folds differently from its lower-case form) and the "www."
// test is exact. The written host is taken only when it is the parsed one apart from letter case.
QString writtenHost(const QString& address, const QString& parsed)
{
    const qsizetype schemeEnd = address.indexOf(QStringLiteral("://"));
    qsizetype end = address.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = address.indexOf(stop, schemeEnd + 3);
        if (at >= 0 && at < end) {
            end = at;
        }
    }
    QStringView authority = QStringView(address).sliced(schemeEnd + 3, end - schemeEnd - 3);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        authority = authority.sliced(at + 1);
    }
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0 && !authority.endsWith(u']')) {
        authority = authority.first(colon);
    }
    return authority.compare(parsed, Qt::CaseInsensitive) == 0 ? authority.toString() : parsed;
}

// The host of a stored address for searching: scheme added when missing, "www." dropped, the text
// itself when it has no host. Letter case stays as written.
QString searchHost(const QString& text)
{
    const QString address = text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text;
    const QUrl url(address, QUrl::StrictMode);
    QString host = url.isValid() ? url.host() : QString();
    if (host.isEmpty()) {
        host = text;
    } else {
        host = writtenHost(address, host);
    }
    if (host.startsWith(QStringLiteral("www."))) {
        host.remove(0, 4);
    }
    return host;
}

// True when the folded text begins with the folded query, or a word of it does. Words are the runs
// of letters, marks and numbers; a query holding any other character can only match the whole text.
bool matchesWordStart(const QString& text, const QString& query, bool queryIsOneWord)
{
    const QString f = Text::folded(text);
    if (f.startsWith(query)) {
        return true;
    }
    if (!queryIsOneWord) {
        return false;
    }
    bool previousInWord = false;
    for (qsizetype i = 0; i < f.size();) {
        const qsizetype at = i;
        const bool inWord = Text::isLetterMarkOrNumber(Text::nextCodePoint(f, i));
        if (inWord && !previousInWord && QStringView(f).sliced(at).startsWith(query)) {
            return true;
        }
        previousInWord = inWord;
    }
    return false;
}

} // namespace

std::optional<int> Item::searchRank(const QString& query) const
{
    const QString q = Text::trimmedSpaces(query);
    if (q.isEmpty()) {
        return 0;
    }
    const QLocale locale;
    const QString needle = Text::searchFolded(q, locale);
    const auto contains = [&](const QString& text) { return Text::searchFolded(text, locale).contains(needle); };

    if (contains(title)) {
        return 0;
    }
    if (contains(username)) {
        return 1;
    }
    for (const QString& url : urls) {
        if (contains(searchHost(url))) {
            return 1;
        }
    }
    for (const QString& tag : tags) {
        if (contains(tag)) {
            return 1;
        }
    }

    const QString prefix = Text::folded(q);
    bool oneWord = true;
    for (qsizetype i = 0; i < prefix.size();) {
        oneWord = Text::isLetterMarkOrNumber(Text::nextCodePoint(prefix, i)) && oneWord;
    }
    if (matchesWordStart(notes, prefix, oneWord)) {
        return 2;
    }
    for (const Field& field : extra) {
        if (field.secret) {
            continue;
        }
        if (matchesWordStart(field.label, prefix, oneWord) || matchesWordStart(field.value, prefix, oneWord)) {
            return 2;
        }
    }
    return std::nullopt;
}
