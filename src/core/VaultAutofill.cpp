// What this machine's person may fill, published for the extensions, and what they queued,
// taken back into the vaults.
#include "core/Vault.h"
#include "core/sync/VaultOutbox.h"
#include "platform/Clock.h"
#include "platform/secrets/CredentialIdentityStore.h"
#include "shared/Text.h"
#include "shared/browser/AutofillShared.h"

#include <QMetaObject>
#include <mutex>

namespace {

AutofillShared::Entry entryFor(const Item& item, const QString& owner)
{
    return {item.id, item.title, item.username, item.password, item.totp, item.urls, owner, item.passkeys};
}

bool hasHost(const Item& item, const QString& host)
{
    for (const QString& url : item.urls) {
        if (AutofillShared::normalizedHost(url) == host) {
            return true;
        }
    }
    return false;
}

bool holdsCredential(const Item& item, const QByteArray& credentialID)
{
    for (const Passkey& passkey : item.passkeys) {
        if (passkey.credentialID == credentialID) {
            return true;
        }
    }
    return false;
}

// A new login's password goes in; the one it replaces, when there was one, heads the history.
void takePassword(Item& item, const QString& password)
{
    if (!item.password.isEmpty()) {
        item.passwordHistory.prepend(item.password);
    }
    item.password = password;
}

QList<CredentialIdentity> identitiesOf(const AutofillShared::Entry& entry, const QStringList& hosts)
{
    using Type = CredentialIdentity::Type;
    QList<CredentialIdentity> identities;
    const QString record = Json::uuidText(entry.id);
    if (!entry.password.isEmpty()) {
        for (const QString& host : hosts) {
            identities.append({Type::password, host, entry.username, record, {}, {}});
        }
    }
    if (!entry.totp.isEmpty()) {
        const QString label = entry.username.isEmpty() ? entry.title : entry.username;
        for (const QString& host : hosts) {
            identities.append({Type::oneTimeCode, host, label, record, {}, {}});
        }
    }
    for (const Passkey& passkey : entry.passkeys) {
        identities.append(
            {Type::passkey, passkey.rpID, passkey.userName, record, passkey.credentialID, passkey.userHandle});
    }
    return identities;
}

// Who may fill what: the vaults of this machine's person and the household, and each vault's
// owner as an entry names it. Made on the store's thread, used on the writer's.
struct Fillable
{
    QSet<QString> mine; // vault keys
    QHash<QString, QString> owners; // vault key to the name of the first vault with it

    QList<AutofillShared::Entry> entries(const QList<Item>& items) const
    {
        QList<AutofillShared::Entry> entries;
        for (const Item& item : items) {
            if (!mine.contains(item.vaultID) || item.archived || item.trashed) {
                continue;
            }
            if (item.password.isEmpty() && item.totp.isEmpty() && item.passkeys.isEmpty()) {
                continue;
            }
            entries.append(entryFor(item, owners.value(item.vaultID)));
        }
        return entries;
    }
};

} // namespace

// Identity sets the writer made and the store's thread has not taken yet. Every set replaces the
// whole of the identity store, so only the newest matters: a newer set replaces one not yet taken,
// and none is ever taken after a newer one.
struct Vault::IdentityMail
{
    std::mutex mutex;
    std::optional<QList<CredentialIdentity>> newest;
};

void Vault::publishAutofill()
{
    if (m_isLocked) {
        return;
    }
    emit autofillPublishing();
    // Behind whatever save() queued, so it lands last; written when this returns.
    m_autofillWriter.enqueue(autofillWrite());
    waitForWrites();
}

std::function<void()> Vault::autofillWrite()
{
    Fillable fillable;
    for (const VaultInfo& vault : m_vaults) {
        const QString key = vaultKey(vault);
        if (Text::equal(vault.name, m_me) || Text::equal(vault.name, householdVaultName())) {
            fillable.mine.insert(key);
        }
        if (!fillable.owners.contains(key)) {
            fillable.owners.insert(key, vault.name);
        }
    }
    if (!m_identityMail) {
        m_identityMail = std::make_shared<IdentityMail>();
    }
    // The keychain is the store's thread's; the writer gets the key.
    return
        [this, items = m_items, fillable = std::move(fillable),
            key = AutofillShared::autofillKey(m_platform.sharedKeychain, true), groupFolder = &m_platform.groupFolder,
            memos = &m_memos, epoch = m_memos.epoch(), mail = m_identityMail] {
            const QList<AutofillShared::Entry> entries = fillable.entries(items);
            if (key) {
                try {
                    AutofillShared::saveEncodedEntries(*groupFolder, *key, memos->encodedEntries(entries, epoch));
                } catch (const std::exception&) {
                    // The old file stays; the identities still follow the store.
                }
            }
            QList<CredentialIdentity> identities = memos->identities(entries, identitiesOf, epoch);
            {
                const std::lock_guard lock(mail->mutex);
                mail->newest = std::move(identities);
            }
            // Dropped with the store: the writer stops before the store's events are removed.
            QMetaObject::invokeMethod(
                this, [this] { deliverIdentities(); }, Qt::QueuedConnection);
        };
}

void Vault::deliverIdentities()
{
    if (!m_identityMail) {
        return;
    }
    std::optional<QList<CredentialIdentity>> identities;
    {
        const std::lock_guard lock(m_identityMail->mutex);
        identities = std::exchange(m_identityMail->newest, std::nullopt);
    }
    if (identities) {
        m_untilGone.start(refreshCredentialIdentities(std::move(*identities)));
    }
}

void Vault::waitForWrites()
{
    m_cache.writer().waitForIdle();
    m_autofillWriter.waitForIdle();
    deliverIdentities();
}

QCoro::Task<> Vault::refreshCredentialIdentities(QList<CredentialIdentity> identities)
{
    const std::stop_token gone = m_untilGone.token();
    if (!m_identityStore) {
        if (!m_ownIdentityStore) {
            m_ownIdentityStore = std::make_unique<FileCredentialIdentityStore>(m_platform.groupFolder);
        }
        m_identityStore = m_ownIdentityStore.get();
    }
    // Nothing of the store is touched after the first suspension but the identity store itself,
    // and that only while the store is there.
    CredentialIdentityStore& store = *m_identityStore;
    try {
        auto asking = store.isEnabled();
        const bool enabled = co_await asking;
        if (!enabled || gone.stop_requested()) {
            co_return;
        }
        auto replacing = store.replaceAll(std::move(identities));
        co_await replacing;
    } catch (const std::exception&) {
        // The next publication replaces the whole set again.
    }
}

void Vault::importPendingLogins()
{
    const GroupFolder& folder = m_platform.groupFolder;
    Keychain& keychain = m_platform.sharedKeychain;
    const QList<AutofillShared::NewLogin> queued = AutofillShared::loadNewLogins(folder, keychain);
    if (queued.isEmpty()) {
        return;
    }
    const std::optional<VaultInfo> fallback = myVault();
    if (!fallback) {
        return; // no vault yet: the queue waits for a later call
    }
    const Date now = m_platform.clock.now();
    // A login leaves the queue once the item that holds it is in the cloud: at once when it is
    // there already, else when that item record is written.
    QList<AutofillShared::NewLogin> settled;
    const auto taken = [&](const QUuid& itemID, const AutofillShared::NewLogin& login) {
        const auto unsent = m_outbox->unsentSerial(itemID);
        if (!unsent) {
            settled.append(login);
            return;
        }
        for (const auto& waiting : std::as_const(m_takenLogins)) {
            if (waiting.itemID == itemID && waiting.entry == login) {
                return;
            }
        }
        m_takenLogins.append({itemID, *unsent, login});
    };
    for (const AutofillShared::NewLogin& login : queued) {
        // The queued id first: a login queued for an item the store holds updates that item and
        // never replaces it with a new one.
        if (const qsizetype index = indexOfItem(login.id); index >= 0) {
            Item item = m_items.at(index);
            if (item.password != login.password) {
                takePassword(item, login.password);
                // Not written (a full disk): it stays queued for the next time.
                if (!save(item)) {
                    continue;
                }
            }
            taken(login.id, login);
            continue;
        }
        std::optional<Item> match;
        for (const Item& item : m_items) {
            if (!item.trashed && item.kind == ItemKind::login && item.username == login.username
                && hasHost(item, login.site)) {
                match = item;
                break;
            }
        }
        if (match) {
            if (match->password != login.password) {
                takePassword(*match, login.password);
                if (!save(*match)) {
                    continue;
                }
            }
            taken(match->id, login);
            continue;
        }
        Item item(login.title);
        item.id = login.id; // not in use: looked up above
        item.username = login.username;
        item.password = login.password;
        item.urls = {QStringLiteral("https://") + login.site};
        item.created = now;
        item.modified = now;
        const VaultInfo vault = suggestedVault(login.username).value_or(*fallback);
        item.vaultID = vaultKey(vault);
        if (save(item)) {
            taken(item.id, login);
        }
    }
    // Only what was taken in leaves the queue; what was queued meanwhile stays for next time.
    AutofillShared::removeNewLogins(folder, keychain, settled);
}

void Vault::importPendingFromExtensions()
{
    importPendingLogins();

    const GroupFolder& folder = m_platform.groupFolder;
    Keychain& keychain = m_platform.sharedKeychain;
    const QList<AutofillShared::NewPasskey> queued = AutofillShared::loadNewPasskeys(folder, keychain);
    if (queued.isEmpty()) {
        return;
    }
    const std::optional<VaultInfo> fallback = myVault();
    if (!fallback) {
        return;
    }
    const Date now = m_platform.clock.now();
    QList<AutofillShared::NewPasskey> settled;
    const auto taken = [&](const QUuid& itemID, const AutofillShared::NewPasskey& passkey) {
        const auto unsent = m_outbox->unsentSerial(itemID);
        if (!unsent) {
            settled.append(passkey);
            return;
        }
        for (const auto& waiting : std::as_const(m_takenPasskeys)) {
            if (waiting.itemID == itemID && waiting.entry == passkey) {
                return;
            }
        }
        m_takenPasskeys.append({itemID, *unsent, passkey});
    };
    for (const AutofillShared::NewPasskey& pending : queued) {
        const Passkey& passkey = pending.passkey;
        qsizetype target = pending.itemID ? indexOfItem(*pending.itemID) : -1;
        if (target < 0) {
            for (qsizetype i = 0; i < m_items.size(); ++i) {
                const Item& item = m_items.at(i);
                if (!item.trashed && item.username == passkey.userName && hasHost(item, passkey.rpID)) {
                    target = i;
                    break;
                }
            }
        }
        if (target >= 0) {
            Item item = m_items.at(target);
            if (!holdsCredential(item, passkey.credentialID)) {
                item.passkeys.append(passkey);
                // Not written (a full disk): it stays queued for the next time.
                if (!save(item)) {
                    continue;
                }
            }
            taken(item.id, pending);
            continue;
        }
        Item item(passkey.rpID);
        while (indexOfItem(item.id) >= 0) {
            item.id = QUuid::createUuid();
        }
        item.username = passkey.userName;
        item.urls = {QStringLiteral("https://") + passkey.rpID};
        item.passkeys = {passkey};
        item.created = now;
        item.modified = now;
        item.vaultID = vaultKey(suggestedVault(passkey.userName).value_or(*fallback));
        if (save(item)) {
            taken(item.id, pending);
        }
    }
    AutofillShared::removeNewPasskeys(folder, keychain, settled);
}
