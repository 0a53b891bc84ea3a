/*
 * Polls the relay for messages from the Windows companion and applies them to the store. Each
 * message is decoded, opened with the stored keys and split into operations, new items and logins;
 * the files it names are downloaded before anything in it is applied. Operations and items are
 * saved message by message, while logins are gathered over the whole poll and queued once. The
 * names of handled messages are acknowledged last, so a poll that breaks off earlier leaves them
 * on the relay to be fetched again.
 */
#include "link/WindowsInbox.h"

#include "link/LinkStore.h"
#include "link/WindowsKeyStore.h"
#include "platform/Date.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

namespace {

// UUID text as the companion writes it (with or without braces, any case); nothing otherwise.
std::optional<QUuid> uuidText(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(value.toString());
    // fromString gives the null UUID for text it can't read, so an all-zero id also counts as
    // none.
    if (id.isNull()) {
        return std::nullopt;
    }
    return id;
}

// An empty object passes, so callers must still check that the keys they need are present.
bool hasOnlyStrings(const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            return false;
        }
    }
    return true;
}

// The list under `key` when every element is an object (with text values only when asked);
// else empty.
QList<QJsonObject> objects(const QJsonObject& parent, const QString& key, bool textValuesOnly)
{
    const QJsonValue value = parent.value(key);
    if (!value.isArray()) {
        return {};
    }
    QList<QJsonObject> list;
    for (const QJsonValue element : value.toArray()) {
        // One bad element empties the whole list instead of being skipped: two objects followed by
        // a number give no objects at all.
        if (!element.isObject() || (textValuesOnly && !hasOnlyStrings(element.toObject()))) {
            return {};
        }
        list.append(element.toObject());
    }
    return list;
}

// All or nothing like `objects`: an array holding "a" and 1 gives an empty list, not "a".
QStringList strings(const QJsonObject& parent, const QString& key)
{
    const QJsonValue value = parent.value(key);
    if (!value.isArray()) {
        return {};
    }
    QStringList list;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isString()) {
            return {};
        }
        list.append(element.toString());
    }
    return list;
}

// The fallback stands in for a missing or non-text value only. An empty string that is present is
// returned as it is.
QString text(const QJsonObject& object, const QString& key, const QString& fallback = {})
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

// Attachment name used when the companion sent none as text.
const QString fileFallbackName = QStringLiteral("파일");

} // namespace

WindowsInbox::WindowsInbox(LinkStore& store, const WindowsKeyStore& keys, WindowsRelay& relay)
    : m_store(store)
    , m_keys(keys)
    , m_relay(relay)
{ }

QCoro::Task<> WindowsInbox::pollInbox()
{
    if (m_polling || !m_keys.windowsLinkReady() || m_store.isLocked() || !m_store.loadedOnce()) {
        co_return;
    }
    // Set before the first co_await, so a poll started while this one is suspended sees it. The
    // guard resets it on every way out, early returns included.
    m_polling = true;
    const auto done = qScopeGuard([this] { m_polling = false; });

    HttpResponse response;
    try {
        auto asking = m_relay.send(m_relay.relayRequest(QStringLiteral("inbox")));
        response = co_await asking;
    } catch (const HttpException&) {
        co_return;
    }
    if (response.status != 200) {
        co_return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isArray() || document.array().isEmpty()) {
        co_return;
    }
    QList<QJsonObject> messages;
    for (const QJsonValue element : document.array()) {
        // The list is checked as a whole before any message is handled: one element of the wrong
        // shape ends the poll with nothing applied or acknowledged.
        if (!element.isObject() || !hasOnlyStrings(element.toObject())) {
            co_return;
        }
        messages.append(element.toObject());
    }

    QStringList acknowledged;
    QList<AutofillShared::NewLogin> logins;
    for (const QJsonObject& message : messages) {
        if (!message.contains(QStringLiteral("n")) || !message.contains(QStringLiteral("b"))) {
            continue;
        }
        const QString name = message.value(QStringLiteral("n")).toString();
        // Strict decoding: without AbortOnBase64DecodingErrors Qt would skip invalid characters
        // and yield other bytes. A message that fails here is passed over without being
        // acknowledged.
        const auto decoded = QByteArray::fromBase64Encoding(
            message.value(QStringLiteral("b")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            continue;
        }
        const std::optional<QByteArray> opened = m_keys.openFromWindows(*decoded);
        const QJsonDocument content = opened ? QJsonDocument::fromJson(*opened) : QJsonDocument();
        // Content that doesn't open, or isn't a JSON object, is acknowledged without being
        // applied, so it doesn't come back with each poll.
        if (!content.isObject()) {
            acknowledged.append(name);
            continue;
        }
        const QJsonObject body = content.object();
        const QList<QJsonObject> items = objects(body, QStringLiteral("items"), false);
        const QList<QJsonObject> operations = objects(body, QStringLiteral("ops"), true);

        // File ids come from two places, the "files" of new items and the "file" of attach
        // operations. All are fetched up front, so a failed download can't leave the message half
        // applied.
        QStringList fileIDs;
        for (const QJsonObject& entry : items) {
            for (const QJsonObject& file : objects(entry, QStringLiteral("files"), false)) {
                if (file.value(QStringLiteral("id")).isString()) {
                    fileIDs.append(file.value(QStringLiteral("id")).toString());
                }
            }
        }
        for (const QJsonObject& operation : operations) {
            if (text(operation, QStringLiteral("op")) == QLatin1String("attach")
                && operation.contains(QStringLiteral("file"))) {
                fileIDs.append(text(operation, QStringLiteral("file")));
            }
        }
        Files files;
        bool failed = false;
        for (const QString& fileID : fileIDs) {
            auto downloading = m_relay.downloadWindowsFile(fileID);
            const WindowsFileResult result = co_await downloading;
            // A failed download holds back the whole message for a later poll. An outcome that is
            // neither failed nor received only leaves the file out of `files`, and the message is
            // applied without it.
            if (result.outcome == WindowsFileResult::Outcome::failed) {
                failed = true;
                break;
            }
            if (result.outcome == WindowsFileResult::Outcome::received) {
                // Keyed by the id text exactly as sent. The apply methods look files up by that
                // same text, not by the parsed UUID.
                files.insert(fileID, result.bytes);
            }
        }
        // Locked while this poll waited: nothing may be saved now, so the message stays on the relay.
        if (failed || m_store.isLocked()) {
            continue;
        }
        // Nothing from here to the end of this message suspends, so the lock check above still
        // holds while it is applied.
        acknowledged.append(name);
        // Operations run before the new items, so they act on items the store already holds and
        // not on ones this message brings.
        for (const QJsonObject& operation : operations) {
            applyOperation(operation, files);
        }
        for (const QJsonObject& entry : items) {
            applyNewItem(entry, files);
        }
        for (const QJsonObject& login : objects(body, QStringLiteral("logins"), true)) {
            const QString password = text(login, QStringLiteral("password"));
            // A login needs the "site" key and a non-empty password; others are dropped while the
            // rest of the message still counts as handled.
            if (!login.contains(QStringLiteral("site")) || password.isEmpty()) {
                continue;
            }
            const QString site = text(login, QStringLiteral("site"));
            // A missing or unreadable id is replaced by a fresh one, and a missing title by the
            // site.
            logins.append(AutofillShared::NewLogin {
                uuidText(login.value(QStringLiteral("id"))).value_or(QUuid::createUuid()), site,
                text(login, QStringLiteral("title"), site), text(login, QStringLiteral("username")), password});
        }
    }
    // Queued before the acknowledgement goes out, since the relay may drop the messages after it.
    if (!logins.isEmpty()) {
        m_store.queueLogins(logins);
    }
    try {
        // One request acknowledges all handled messages, with their names joined by commas: "a"
        // and "b" are sent as "a,b".
        auto acknowledging = m_relay.send(
            m_relay.relayRequest(QStringLiteral("ack"), {{QStringLiteral("n"), acknowledged.join(u',')}}));
        co_await acknowledging;
    } catch (const HttpException&) {
        // Unacknowledged messages stay on the relay and come again with the next poll.
    }
}

// Finds the item by id, changes a copy and hands it back to the store. An unknown item, vault or
// operation is passed over silently; the message is already marked as handled by then.
void WindowsInbox::applyOperation(const QJsonObject& operation, const Files& files)
{
    const std::optional<QUuid> id = uuidText(operation.value(QStringLiteral("id")));
    if (!id) {
        return;
    }
    const QList<Item> items = m_store.items();
    const auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == *id; });
    if (found == items.end()) {
        return;
    }
    Item item = *found;
    const QString op = text(operation, QStringLiteral("op"));
    if (op == QLatin1String("trash") || op == QLatin1String("restore")) {
        // One assignment serves both: "trash" sets the flag and "restore" clears it. Repeating
        // either gives the same result, so a message delivered twice does no harm here.
        item.trashed = op == QLatin1String("trash");
        m_store.save(item, {});
    } else if (op == QLatin1String("move")) {
        const QString key = text(operation, QStringLiteral("vault"));
        const QList<VaultInfo> vaults = m_store.vaults();
        const auto target = std::find_if(
            vaults.begin(), vaults.end(), [&](const VaultInfo& vault) { return vaultKey(vault) == key; });
        if (target == vaults.end()) {
            return;
        }
        // A move also takes the item out of the trash. move() receives only the id, so the cleared
        // flag has to be saved separately beforehand.
        if (item.trashed) {
            item.trashed = false;
            m_store.save(item, {});
        }
        m_store.move({item.id}, *target);
    } else if (op == QLatin1String("attach")) {
        // The same text is used twice: parsed, it becomes the attachment's id; unparsed, it is the
        // key into `files`.
        const std::optional<QUuid> fileID = uuidText(operation.value(QStringLiteral("file")));
        const QString fileKey = text(operation, QStringLiteral("file"));
        if (!fileID || !files.contains(fileKey)) {
            return;
        }
        // An attachment with this id is already there when the message is delivered again, so it
        // isn't added twice.
        for (const Attachment& attachment : item.attachments) {
            if (attachment.id == *fileID) {
                return;
            }
        }
        const QByteArray& bytes = files[fileKey];
        const Attachment attachment {*fileID, text(operation, QStringLiteral("name"), fileFallbackName), bytes.size()};
        item.attachments.append(attachment);
        // Only the new file's bytes are passed along; the earlier attachments are named in the
        // item alone.
        m_store.save(item, {{attachment, bytes}});
    }
}

// Builds a complete item from the entry and saves it once, together with its files. An entry
// without a title is dropped. Other missing or mistyped values fall back to defaults, so an
// unknown kind becomes a login.
void WindowsInbox::applyNewItem(const QJsonObject& entry, const Files& files)
{
    const QUuid id = uuidText(entry.value(QStringLiteral("id"))).value_or(QUuid::createUuid());
    const QList<Item> existing = m_store.items();
    // Makes repeated delivery harmless for entries that carry a readable id: the item saved the
    // first time is found, and later changes to it are not overwritten.
    if (std::any_of(existing.begin(), existing.end(), [&](const Item& item) { return item.id == id; })) {
        return;
    }
    const QString title = text(entry, QStringLiteral("title"));
    if (title.isEmpty()) {
        return;
    }
    Item item(title);
    item.id = id;
    item.kind = ItemKinds::fromRawValue(text(entry, QStringLiteral("kind"))).value_or(ItemKind::login);
    item.username = text(entry, QStringLiteral("username"));
    item.password = text(entry, QStringLiteral("password"));
    item.totp = text(entry, QStringLiteral("totp"));
    item.notes = text(entry, QStringLiteral("notes"));
    for (const QString& url : strings(entry, QStringLiteral("urls"))) {
        if (!url.isEmpty()) {
            item.urls.append(url);
        }
    }
    for (const QJsonObject& field : objects(entry, QStringLiteral("extra"), false)) {
        const QString value = text(field, QStringLiteral("value"));
        // Fields without a value are left out, even when they have a label. The others get a fresh
        // id, as the message's own is not read.
        if (value.isEmpty()) {
            continue;
        }
        item.extra.append(Field {QUuid::createUuid(), text(field, QStringLiteral("label")), value,
            field.value(QStringLiteral("secret")).toBool(false), std::nullopt});
    }
    item.favorite = entry.value(QStringLiteral("fav")).toBool(false);
    item.tags.clear();
    item.passwordHistory.clear();
    item.passkeys.clear();
    item.apps.clear();
    item.archived = false;
    item.trashed = false;
    item.created = Date::now();
    item.modified = item.created;

    // The vault is chosen in order: the one the entry names, then the store's suggestion for the
    // username, then the user's own. If none is found, the vault id stays empty.
    const QString wanted = text(entry, QStringLiteral("vault"));
    std::optional<VaultInfo> vault;
    for (const VaultInfo& candidate : m_store.vaults()) {
        if (vaultKey(candidate) == wanted) {
            vault = candidate;
            break;
        }
    }
    if (!vault) {
        vault = m_store.suggestedVault(item.username);
    }
    if (!vault) {
        vault = m_store.myVault();
    }
    item.vaultID = vault ? vaultKey(*vault) : QString();

    QList<LinkStore::AddedFile> added;
    for (const QJsonObject& file : objects(entry, QStringLiteral("files"), false)) {
        const std::optional<QUuid> fileID = uuidText(file.value(QStringLiteral("id")));
        const QString fileKey = text(file, QStringLiteral("id"));
        // A file that was not received, or whose id is no UUID, is skipped and the item is saved
        // without it. Attachment and bytes are added in pairs, so the item lists no file whose
        // content is missing from `added`.
        if (!fileID || !files.contains(fileKey)) {
            continue;
        }
        const QByteArray& bytes = files[fileKey];
        const Attachment attachment {*fileID, text(file, QStringLiteral("name"), fileFallbackName), bytes.size()};
        item.attachments.append(attachment);
        added.append({attachment, bytes});
    }
    m_store.save(item, added);
}
