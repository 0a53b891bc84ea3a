#include "core/autofill/AutofillPublisher.h"

#include "core/queries/ItemMemos.h"
#include "platform/Platform.h"
#include "shared/Text.h"
#include "shared/browser/AutofillShared.h"

#include <QMetaObject>

namespace {

AutofillShared::Entry entryFor(const Item& item, const QString& owner)
{
    return {item.id, item.title, item.username, item.password, item.totp, item.urls, owner, item.passkeys};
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
// owner as an entry names it. Made on the main thread, used on the writer's.
struct Fillable
{
    QSet<QString> mine; // vault keys
    QHash<QString, QString> owners; // vault key to the name of the first vault with it

    Fillable(const QList<VaultInfo>& vaults, const QString& me)
    {
        for (const VaultInfo& vault : vaults) {
            const QString key = vaultKey(vault);
            if (Text::equal(vault.name, me) || Text::equal(vault.name, householdVaultName())) {
                mine.insert(key);
            }
            if (!owners.contains(key)) {
                owners.insert(key, vault.name);
            }
        }
    }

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

AutofillPublisher::AutofillPublisher(const Platform& platform, ItemMemos& memos)
    : m_platform(platform)
    , m_memos(memos)
{ }

AutofillPublisher::~AutofillPublisher() = default;

void AutofillPublisher::publish(const QList<VaultInfo>& vaults, const QList<Item>& items, const QString& me)
{
    // The keychain is the main thread's; the writer gets the key.
    m_writer.enqueue([this, items, fillable = Fillable(vaults, me),
                         key = AutofillShared::autofillKey(m_platform.sharedKeychain, true), epoch = m_memos.epoch()] {
        const QList<AutofillShared::Entry> entries = fillable.entries(items);
        if (key) {
            try {
                AutofillShared::saveEncodedEntries(
                    m_platform.groupFolder, *key, m_memos.encodedEntries(entries, epoch));
            } catch (const std::exception&) {
                // The old file stays; the identities still follow the store.
            }
        }
        QList<CredentialIdentity> identities = m_memos.identities(entries, identitiesOf, epoch);
        {
            const std::lock_guard lock(m_mailMutex);
            m_newestIdentities = std::move(identities);
        }
        // Dropped with the publisher: the writer stops before the context's queued calls are removed.
        QMetaObject::invokeMethod(
            &m_context, [this] { deliverIdentities(); }, Qt::QueuedConnection);
    });
}

void AutofillPublisher::waitForWrites()
{
    m_writer.waitForIdle();
    deliverIdentities();
}

void AutofillPublisher::deliverIdentities()
{
    std::optional<QList<CredentialIdentity>> identities;
    {
        const std::lock_guard lock(m_mailMutex);
        identities = std::exchange(m_newestIdentities, std::nullopt);
    }
    if (identities) {
        m_untilGone.start(refreshCredentialIdentities(std::move(*identities)));
    }
}

QCoro::Task<> AutofillPublisher::refreshCredentialIdentities(QList<CredentialIdentity> identities)
{
    const std::stop_token gone = m_untilGone.token();
    if (!m_identityStore) {
        if (!m_ownIdentityStore) {
            m_ownIdentityStore = std::make_unique<FileCredentialIdentityStore>(m_platform.groupFolder);
        }
        m_identityStore = m_ownIdentityStore.get();
    }
    // Nothing of the publisher is touched after the first suspension but the identity store itself,
    // and that only while the publisher is there.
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
