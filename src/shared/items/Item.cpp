/*
 * Converts items and their parts to and from JSON, and derives the short texts and the search rank
 * of an item. Each type has two writers with the same keys in the same order, toJson() for a value
 * tree and writeJson() for direct output, and one reader. Reading is strict for the parts, where
 * an unusable required key fails the element and with it the list, but lenient for the item, where
 * each key falls back on its own.
 */
#include "shared/items/Item.h"

#include "shared/JsonWriter.h"
#include "shared/Text.h"
#include "shared/items/ItemSearch.h"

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

// The pointer leads into `object` and is good only while that stays unchanged. A key that holds
// null gives a pointer to the null, not nullptr, so callers can tell it from an absent key.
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

// T::fromJson decides what is readable. With three elements of which the second fails, the result
// is nothing, not a list of two, so a caller never takes a partial list for the whole.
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
    // An unset flag leaves the key out instead of writing null; fromJson() reads both as unset.
    if (form) {
        v["form"] = *form;
    }
    return v;
}

// Must stay in step with toJson(): a key added to only one of them makes the two outputs differ,
// and a key that fromJson() does not know is lost on the next read and write.
void Field::writeJson(JsonWriter& out) const
{
    out.beginObject();
    out.key("id");
    out.uuid(id);
    out.key("label");
    out.string(label);
    out.key("value");
    out.string(value);
    out.key("secret");
    out.boolean(secret);
    if (form) {
        out.key("form");
        out.boolean(*form);
    }
    out.endObject();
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
    // There are no defaults here: a field without a label or with a number as its value is
    // refused, which makes readObjects() drop all of the item's extra fields.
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

void Attachment::writeJson(JsonWriter& out) const
{
    out.beginObject();
    out.key("id");
    out.uuid(id);
    out.key("name");
    out.string(name);
    out.key("size");
    // The size is a JSON integer, and fromJson() asks for an integer again.
    out.integer(size);
    out.endObject();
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
    // JSON text cannot hold arbitrary bytes, so the three binary values travel as base64 and
    // fromJson() decodes them.
    v["userHandle"] = Json::str(Json::base64(userHandle));
    v["credentialID"] = Json::str(Json::base64(credentialID));
    v["privateKey"] = Json::str(Json::base64(privateKey));
    v["created"] = Json::dateValue(created);
    return v;
}

void Passkey::writeJson(JsonWriter& out) const
{
    out.beginObject();
    out.key("rpID");
    out.string(rpID);
    out.key("userName");
    out.string(userName);
    out.key("userHandle");
    out.string(Json::base64(userHandle));
    out.key("credentialID");
    out.string(Json::base64(credentialID));
    out.key("privateKey");
    out.string(Json::base64(privateKey));
    out.key("created");
    out.number(created.sinceReference);
    out.endObject();
}

std::optional<Passkey> Passkey::fromJson(const Json::Value& value)
{
    const auto rpID = Json::string(value, "rpID");
    const auto userName = Json::string(value, "userName");
    const auto userHandle = Json::bytes(value, "userHandle");
    const auto credentialID = Json::bytes(value, "credentialID");
    const auto privateKey = Json::bytes(value, "privateKey");
    const auto created = readDate(value, "created");
    // An empty user name passes, since only absence or a wrong type counts as a failure. One
    // passkey refused here costs the item its whole passkey list, though not its other keys.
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

// Every key is written even when its value is empty or false, unlike the optional flag of a field.
// The nested lists use the toJson() of their elements.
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

// Goes straight to the writer without a value tree, and the nested lists do the same. Keys and
// their order match toJson(), so a new member has to be added to both and to fromJson().
void Item::writeJson(JsonWriter& out) const
{
    out.beginObject();
    out.key("id");
    out.uuid(id);
    out.key("vaultID");
    out.string(vaultID);
    out.key("kind");
    out.string(ItemKinds::rawValue(kind));
    out.key("title");
    out.string(title);
    out.key("username");
    out.string(username);
    out.key("password");
    out.string(password);
    out.key("totp");
    out.string(totp);
    out.key("urls");
    out.strings(urls);
    out.key("notes");
    out.string(notes);
    out.key("extra");
    out.objects(extra);
    out.key("favorite");
    out.boolean(favorite);
    out.key("attachments");
    out.objects(attachments);
    out.key("tags");
    out.strings(tags);
    out.key("passwordHistory");
    out.strings(passwordHistory);
    out.key("archived");
    out.boolean(archived);
    out.key("trashed");
    out.boolean(trashed);
    out.key("passkeys");
    out.objects(passkeys);
    out.key("apps");
    out.strings(apps);
    out.key("created");
    out.number(created.sinceReference);
    out.key("modified");
    out.number(modified.sinceReference);
    out.endObject();
}

QByteArray Item::encoded() const
{
    JsonWriter out(512 + 2 * (title.size() + notes.size() + password.size()));
    writeJson(out);
    return out.take();
}

// Fails only for a value that is not an object. An empty object is still an item, with empty texts
// and lists, all flags off, a new id and the current time for both dates.
std::optional<Item> Item::fromJson(const Json::Value& value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    // Every key on its own: whatever cannot be read takes its default and never spoils another key.
    Item item {Blank {}};
    const auto id = Json::uuid(value, "id");
    // An item without a readable id gets a random one, so reading the same text twice gives two
    // different ids until the item is saved.
    item.id = id ? *id : QUuid::createUuid();
    item.vaultID = Json::string(value, "vaultID").value_or(QString());
    if (const auto raw = Json::string(value, "kind")) {
        // A kind name that is not known turns into a login, so the rest of the item remains
        // usable. Without the key, the kind keeps its initial value.
        item.kind = ItemKinds::fromRawValue(*raw).value_or(ItemKind::login);
    }
    item.title = Json::string(value, "title").value_or(QString());
    item.username = Json::string(value, "username").value_or(QString());
    item.password = Json::string(value, "password").value_or(QString());
    item.totp = Json::string(value, "totp").value_or(QString());
    item.urls = readStrings(value, "urls").value_or(QStringList());
    item.notes = Json::string(value, "notes").value_or(QString());
    // An unreadable field empties this list only; the attachments, passkeys and texts of the same
    // item are read independently.
    item.extra = readObjects<Field>(value, "extra").value_or(QList<Field>());
    item.favorite = Json::boolean(value, "favorite").value_or(false);
    item.attachments = readObjects<Attachment>(value, "attachments").value_or(QList<Attachment>());
    item.tags = readStrings(value, "tags").value_or(QStringList());
    item.passwordHistory = readStrings(value, "passwordHistory").value_or(QStringList());
    item.archived = Json::boolean(value, "archived").value_or(false);
    item.trashed = Json::boolean(value, "trashed").value_or(false);
    item.passkeys = readObjects<Passkey>(value, "passkeys").value_or(QList<Passkey>());
    item.apps = readStrings(value, "apps").value_or(QStringList());
    const auto created = readDate(value, "created");
    const auto modified = readDate(value, "modified");
    // The clock only for an item that lacks a date.
    const Date now = created && modified ? Date {} : Date::now();
    // When both dates are missing they get the same instant, as in a newly made item. When one is
    // missing, the other keeps its stored value.
    item.created = created.value_or(now);
    item.modified = modified.value_or(now);
    return item;
}

// The first source that has something wins: user name, then the first URL as it is stored, then
// the label of the kind.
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

// Prefers the first letter anywhere in the title over its first character: "42 apples" gives "A",
// "123" has no letter and gives "1", and an empty title gives "?".
QString Item::monogram() const
{
    const QStringList chars = Text::characters(title);
    if (chars.isEmpty()) {
        return QStringLiteral("?");
    }
    QString pick = chars.first();
    for (const QString& c : chars) {
        qsizetype at = 0;
        // A character can consist of several code points, and its first one decides, so a letter
        // followed by a combining accent still counts and is kept whole.
        if (Text::isLetter(Text::nextCodePoint(c, at))) {
            pick = c;
            break;
        }
    }
    // The icon holds one character: a letter whose capital is two ("ß") stays as it is.
    const QString upper = pick.toUpper();
    return Text::characterCount(upper) == 1 ? upper : pick;
}

// The rank is 0 for the title, 1 for user name, URL or tag, 2 for notes or extra fields, and
// nothing for no match. The groups are tried in that order and the first hit returns, so a word
// found in both title and notes gives 0. Password, one-time code setup and passkeys are not looked
// at.
std::optional<int> Item::searchRank(const QString& query) const
{
    const QLocale locale;
    // Query and texts must be folded with the same locale, or equal words could fail to match.
    const SearchQuery q = SearchQuery::of(query, locale);
    // An empty query matches every item with the same rank, so it filters nothing out.
    if (q.empty) {
        return 0;
    }
    // Fold lazily: most items are decided by the first text that matches.
    const auto contains = [&](const QString& text) { return Text::searchFolded(text, locale).contains(q.needle); };
    if (contains(title)) {
        return 0;
    }
    if (contains(username)) {
        return 1;
    }
    for (const QString& url : urls) {
        // Only the result of ItemSearch::host is searched, so a word from elsewhere in the URL
        // does not make the item match.
        if (contains(ItemSearch::host(url))) {
            return 1;
        }
    }
    for (const QString& tag : tags) {
        if (contains(tag)) {
            return 1;
        }
    }
    // Notes and extra fields are matched through FoldedWords, not by the plain substring test used
    // above, so a query can hit inside a title and yet miss the same text here. They come last
    // because the shorter texts often settle the answer without folding the notes.
    if (FoldedWords::of(notes).matches(q.prefix, q.oneWord)) {
        return 2;
    }
    for (const Field& field : extra) {
        // A secret field is skipped with its label as well, so a search result never hints at what
        // a hidden value contains.
        if (field.secret) {
            continue;
        }
        if (FoldedWords::of(field.label).matches(q.prefix, q.oneWord)
            || FoldedWords::of(field.value).matches(q.prefix, q.oneWord)) {
            return 2;
        }
    }
    return std::nullopt;
}
