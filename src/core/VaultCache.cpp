// The store's side of its sealed local cache (core/disk/CacheFile.h): what it writes and what an
// open brings back, with the outbox's changes over it.
#include "core/Vault.h"
#include "core/queries/ItemQueries.h"
#include "core/sync/VaultOutbox.h"

#include <QFile>

void Vault::saveCache()
{
    // A lock empties memory; writing then would replace the cache with an empty one.
    if (m_isLocked) {
        return;
    }
    m_cache.write(m_vaults, m_items);
    // AutoFill follows memory, whether or not the copy on disk could be written.
    publishAutofill();
}

void Vault::loadCache()
{
    // A save queued before a lock is on disk before it is read back.
    m_cache.writer().waitForIdle();
    // The key is asked for once, and only when there is something to open with it.
    QFile file(m_cache.url());
    const bool hasCache = file.open(QIODevice::ReadOnly);
    std::optional<QByteArray> key;
    if (hasCache || QFile::exists(m_outbox->path())) {
        key = m_cache.key();
    }
    m_outbox->load(key);
    if (!hasCache) {
        if (!m_outbox->entries().isEmpty()) {
            QList<Item> items;
            m_outbox->apply(items);
            setItems(items);
        }
        return;
    }
    auto cache = m_cache.read(file, key);
    if (!cache) {
        return;
    }
    QList<VaultInfo> vaults;
    vaults.reserve(cache->vaults.size());
    for (const CachedVault& cached : cache->vaults) {
        vaults.append({cached.name, {cached.zone, cached.owner}, cached.shared});
    }
    setVaults(vaults);
    // The replaced items (tens of thousands of blocks) are freed by the reader's workers while this
    // thread goes on.
    QList<Item> replaced = m_items;
    if (!m_outbox->entries().isEmpty()) {
        m_outbox->apply(cache->items);
    }
    setItems(cache->items);
    m_cache.discard(std::move(replaced));
    m_secCache.reset();
    m_cache.fold(m_items);
}

void Vault::keepMemoryUntilExit()
{
    struct Kept
    {
        QList<Item> items;
        // Its texts and index; it is never used again, only never freed.
        std::unique_ptr<ItemQueries> queries;
    };
    // Reachable to the end, so leak checkers do not count it.
    static auto* kept = new std::vector<Kept>();
    auto fresh = std::make_unique<ItemQueries>(
        *this, m_memos, [this](const QLocale& locale) { return m_cache.takeFoldedItems(locale); });
    kept->push_back(Kept {m_items, std::exchange(m_queries, std::move(fresh))});
    m_cache.keepUntilExit();
    m_memos.keepUntilExit();
}
