/*
 * Keeps the link's items in memory and records the calls made on it for tests to inspect. save()
 * and move() edit a copy of the list and hand it to setItems(), the one place that replaces the
 * items and notifies subscribers.
 */
#include "support/fakes/FakeLinkStore.h"

#include <stdexcept>

std::optional<VaultInfo> FakeLinkStore::suggestedVault(const QString& username) const
{
    const auto found = m_suggested.constFind(username);
    return found == m_suggested.constEnd() ? std::nullopt : std::optional<VaultInfo>(*found);
}

std::optional<VaultInfo> FakeLinkStore::vaultInfo(const Item& item) const
{
    for (const VaultInfo& vault : m_vaults) {
        if (vaultKey(vault) == item.vaultID) {
            return vault;
        }
    }
    return std::nullopt;
}

void FakeLinkStore::save(const Item& item, const QList<AddedFile>& added)
{
    ++m_saves;
    m_added += added;
    QList<Item> items = m_items;
    // An item with a known id is replaced in its place, and a new one goes to the end.
    const auto found = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == item.id; });
    if (found == items.end()) {
        items.append(item);
    } else {
        *found = item;
    }
    setItems(items);
}

void FakeLinkStore::move(const QSet<QUuid>& ids, const VaultInfo& target)
{
    ++m_moves;
    QList<Item> items = m_items;
    for (Item& item : items) {
        if (ids.contains(item.id)) {
            item.vaultID = vaultKey(target);
        }
    }
    // Subscribers are told even if no id matched.
    setItems(items);
}

QCoro::Task<QByteArray> FakeLinkStore::fetchFile(QUuid attachmentID, VaultInfo)
{
    // Recorded before the lookup, so failed fetches are listed too.
    m_fetched.append(attachmentID);
    const auto found = m_bodies.constFind(attachmentID);
    if (found == m_bodies.constEnd()) {
        throw std::runtime_error("no such file");
    }
    co_return *found;
}

void FakeLinkStore::setItems(const QList<Item>& items)
{
    m_items = items;
    // Iterating over a copy lets a callback add subscribers without disturbing the loop; they are
    // first called at the next change.
    const auto subscribers = m_subscribers;
    for (const auto& changed : subscribers) {
        changed();
    }
}
