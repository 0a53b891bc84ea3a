// What this machine's person may fill, published for the extensions, and what they queued,
// taken back into the vaults.
#include "core/Vault.h"
#include "core/sync/VaultOutbox.h"
#include "platform/Clock.h"
#include "shared/browser/AutofillShared.h"

namespace {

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

} // namespace

void Vault::publishAutofill()
{
    if (m_isLocked) {
        return;
    }
    emit autofillPublishing();
    // Behind whatever save() queued, so it lands last; written when this returns.
    m_autofill.publish(m_vaults, m_items, m_me);
    waitForWrites();
}

void Vault::waitForWrites()
{
    m_cache.writer().waitForIdle();
    m_autofill.waitForWrites();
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
        m_intake.wait(itemID, *unsent, login);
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
        m_intake.wait(itemID, *unsent, passkey);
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
