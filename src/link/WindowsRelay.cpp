/*
 * Turns the store's items into one JSON snapshot, seals it with the Windows keys and posts it to
 * the relay, then sends the attachments one after another. uploadSnapshot goes on to uploadFiles
 * after a 200 answer, so the files follow a snapshot that already names them. The settings store
 * holds the time of the last success and the ids of files already sent, which later calls read
 * back; the last failure text lives in memory.
 */
#include "link/WindowsRelay.h"

#include "link/LinkStore.h"
#include "link/WindowsKeyStore.h"
#include "platform/Clock.h"
#include "platform/files/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSet>
#include <QUrlQuery>

// The snapshot's file ids, the "id" of a file upload and the stored list of sent files share this
// form; a change here would make the stored ids match nothing and send those files again.
QString windowsIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

WindowsRelay::WindowsRelay(LinkStore& store, const WindowsKeyStore& keys, SettingsStore& defaults, RelayHttp& http,
    Clock& clock, std::function<QString()> machineName)
    : m_store(store)
    , m_keys(keys)
    , m_defaults(defaults)
    , m_http(http)
    , m_clock(clock)
    , m_machineName(std::move(machineName))
{ }

QUrl WindowsRelay::relayUrl(const QString& operation, const QList<QPair<QString, QString>>& further) const
{
    QString base = m_defaults.value(baseAddressKey).value_or(QVariant()).toString().trimmed();
    if (base.isEmpty()) {
        base = defaultBaseAddress;
    }
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    QUrl url(base + endpointPath);
    QUrlQuery query;
    // Every value fully encoded, so "+", "&" and "=" in a code or name reach the relay as typed.
    const auto add = [&query](const QString& name, const QString& value) {
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("c"), m_keys.connectionCode());
    add(QStringLiteral("f"), operation);
    for (const auto& [name, value] : further) {
        add(name, value);
    }
    // The values are already percent-encoded, and strict mode takes the query as it stands instead
    // of repairing it: a code "A+B" stays "A%2BB".
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

RelayRequest WindowsRelay::relayRequest(const QString& operation, const QList<QPair<QString, QString>>& further) const
{
    RelayRequest request;
    request.url = relayUrl(operation, further);
    return request;
}

QCoro::Task<HttpResponse> WindowsRelay::send(RelayRequest request)
{
    auto sending = m_http.send(std::move(request));
    co_return co_await sending;
}

// Builds plain JSON, the password included; sealing happens later, over the whole snapshot.
// Attachments are listed whatever their size, so the list can name a file that uploadFiles leaves
// out.
QJsonObject WindowsRelay::snapshotItem(const Item& item)
{
    QJsonArray fields;
    for (const Field& field : item.extra) {
        // An absent form flag counts as false, so just the fields marked true are left out.
        if (field.form.value_or(false)) {
            continue;
        }
        fields.append(QJsonObject {{QStringLiteral("label"), field.label}, {QStringLiteral("value"), field.value},
            {QStringLiteral("secret"), field.secret}});
    }
    QJsonArray files;
    for (const Attachment& attachment : item.attachments) {
        files.append(QJsonObject {{QStringLiteral("id"), windowsIdText(attachment.id)},
            {QStringLiteral("name"), attachment.name}, {QStringLiteral("size"), attachment.size}});
    }
    return QJsonObject {
        {QStringLiteral("id"), windowsIdText(item.id)},
        {QStringLiteral("vault"), item.vaultID},
        {QStringLiteral("kind"), ItemKinds::rawValue(item.kind)},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("username"), item.username},
        {QStringLiteral("password"), item.password},
        {QStringLiteral("urls"), QJsonArray::fromStringList(item.urls)},
        {QStringLiteral("totp"), item.totp},
        {QStringLiteral("notes"), item.notes},
        {QStringLiteral("fav"), item.favorite},
        {QStringLiteral("archived"), item.archived},
        {QStringLiteral("trashed"), item.trashed},
        {QStringLiteral("modified"), item.modified.unix()},
        {QStringLiteral("fields"), fields},
        {QStringLiteral("files"), files},
    };
}

QJsonObject WindowsRelay::snapshot(Date now) const
{
    QJsonArray items;
    // Nothing is filtered here; archived and trashed items go along with their flags set.
    for (const Item& item : m_store.items()) {
        items.append(snapshotItem(item));
    }
    QJsonArray vaults;
    for (const VaultInfo& vault : m_store.vaults()) {
        vaults.append(QJsonObject {{QStringLiteral("id"), vaultKey(vault)}, {QStringLiteral("name"), vault.name}});
    }
    QString from = m_machineName ? m_machineName() : QString();
    if (from.isEmpty()) {
        from = QStringLiteral("Mac");
    }
    return QJsonObject {
        {QStringLiteral("v"), 1},
        {QStringLiteral("updated"), now.unix()},
        {QStringLiteral("from"), from},
        {QStringLiteral("me"), m_store.me()},
        {QStringLiteral("vaults"), vaults},
        {QStringLiteral("items"), items},
    };
}

QCoro::Task<> WindowsRelay::uploadSnapshot()
{
    // With no keys or code, a locked or not yet loaded store, or no items, nothing is sent, and
    // the last error and time stay as they were.
    if (!m_keys.windowsKeys() || m_keys.connectionCode().isEmpty() || m_store.isLocked() || !m_store.loadedOnce()
        || m_store.items().isEmpty()) {
        co_return;
    }
    const QByteArray json = QJsonDocument(snapshot(m_clock.now())).toJson(QJsonDocument::Compact);
    const std::optional<QByteArray> sealed = m_keys.sealForWindows(json);
    if (!sealed) {
        co_return;
    }
    RelayRequest request = relayRequest(QStringLiteral("snap"));
    request.method = RelayRequest::Method::post;
    request.body = *sealed;
    HttpResponse response;
    try {
        auto sending = m_http.send(std::move(request));
        response = co_await sending;
    } catch (const HttpException& error) {
        m_uploadError = error.message();
        co_return;
    }
    if (response.status != 200) {
        m_uploadError = QStringLiteral("올리기 실패 (%1)").arg(response.status);
        co_return;
    }
    // Set after the 200 answer, so a failed attempt keeps the earlier time. The error is cleared
    // before the files go, and file failures do not set it.
    m_defaults.setValue(lastSentKey, m_clock.now().unix());
    m_uploadError.reset();
    auto files = uploadFiles();
    co_await files;
}

QCoro::Task<> WindowsRelay::uploadFiles()
{
    // An upload can wait for a long time while another schedule comes due; the second call returns
    // at once instead of sending the same files twice. The guard below clears the flag on every
    // way out.
    if (m_uploadingFiles) {
        co_return;
    }
    m_uploadingFiles = true;
    const auto done = qScopeGuard([this] { m_uploadingFiles = false; });

    const QStringList stored = m_defaults.value(doneFilesKey).value_or(QVariant()).toStringList();
    QSet<QString> doneIDs(stored.begin(), stored.end());
    // A copy of the list, because the store may take new items while the loop waits for a file.
    const QList<Item> items = m_store.items();
    for (const Item& item : items) {
        if (item.attachments.isEmpty()) {
            continue;
        }
        const std::optional<VaultInfo> vault = m_store.vaultInfo(item);
        if (!vault) {
            continue;
        }
        for (const Attachment& attachment : item.attachments) {
            const QString id = windowsIdText(attachment.id);
            // A size of 24,999,999 bytes goes up, 25,000,000 does not.
            if (doneIDs.contains(id) || attachment.size >= fileSizeLimit) {
                continue;
            }
            QByteArray bytes;
            try {
                auto fetching = m_store.fetchFile(attachment.id, *vault);
                bytes = co_await fetching;
            } catch (...) {
                // A failure skips this file alone; its id stays out of the done list, so a later
                // run tries it again.
                continue;
            }
            const std::optional<QByteArray> sealed = m_keys.sealForWindows(bytes);
            // Drops the plain bytes before the request waits, so they are not held beside the
            // sealed copy.
            bytes.clear();
            if (!sealed) {
                continue;
            }
            RelayRequest request = relayRequest(QStringLiteral("file"), {{QStringLiteral("id"), id}});
            request.method = RelayRequest::Method::post;
            request.body = *sealed;
            request.timeout = fileTimeout;
            try {
                auto sending = m_http.send(std::move(request));
                const HttpResponse response = co_await sending;
                if (response.status != 200) {
                    continue;
                }
            } catch (const HttpException&) {
                continue;
            }
            doneIDs.insert(id);
            // Saved after each file, so an interrupted run keeps the record of what it has already
            // sent.
            m_defaults.setValue(doneFilesKey, QStringList(doneIDs.begin(), doneIDs.end()));
        }
    }
}

// A 200 answer whose body opens is received. A body that does not open, a 400 or a 404 gives gone;
// a transport error or another status, such as 503, gives the default, failed.
QCoro::Task<WindowsFileResult> WindowsRelay::downloadWindowsFile(QString fileID)
{
    RelayRequest request = relayRequest(QStringLiteral("file"), {{QStringLiteral("id"), fileID}});
    request.timeout = fileTimeout;
    HttpResponse response;
    try {
        auto sending = m_http.send(std::move(request));
        response = co_await sending;
    } catch (const HttpException&) {
        co_return WindowsFileResult {};
    }
    if (response.status == 200) {
        std::optional<QByteArray> opened = m_keys.openFromWindows(response.body);
        if (!opened) {
            co_return WindowsFileResult {WindowsFileResult::Outcome::gone, {}};
        }
        co_return WindowsFileResult {WindowsFileResult::Outcome::received, *opened};
    }
    if (response.status == 400 || response.status == 404) {
        co_return WindowsFileResult {WindowsFileResult::Outcome::gone, {}};
    }
    co_return WindowsFileResult {};
}

// A stored value of another type, such as text or an integer, reads as no upload.
std::optional<Date> WindowsRelay::lastWindowsUpload() const
{
    const std::optional<QVariant> stored = m_defaults.value(lastSentKey);
    if (!stored || stored->typeId() != QMetaType::Double) {
        return std::nullopt;
    }
    return Date::fromUnix(stored->toDouble());
}
