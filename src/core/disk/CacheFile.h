#pragma once

#include "core/VaultInfo.h"
#include "core/disk/CacheDocument.h"
#include "core/disk/DurableWriter.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class ItemMemos;
class QFile;
class QLocale;
struct FoldedItems;
struct Platform;

// The store's sealed local cache: its file and key, the writer thread its saves go to, and what an
// open leaves for the first list and search (the title order and search texts its workers fold).
// Told the items it writes or folds; it holds none of the store's own.
class CacheFile
{
public:
    // Over the given layers and the store's memos (the encoded JSON it writes), which must outlive it.
    CacheFile(const Platform& platform, ItemMemos& memos);
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;
    // Waits for the queued writes.
    ~CacheFile();

    // Where the cache is kept (its folder made).
    QString url() const;
    // The cache key from the keychain, made when the keychain has none; nothing when no usable key
    // can be had.
    std::optional<QByteArray> key();
    // The cache document of these vaults and items (compact JSON).
    QByteArray encode(const QList<VaultInfo>& vaults, const QList<Item>& items);
    // The cache document read back (padded as Crypto::openGcm leaves it for a parser); nothing
    // when it is not one. Nesting deeper than ItemDom::kMaxDepth is refused.
    static std::optional<Cache> decode(const QByteArray& plain);

    // Writes the cache of these vaults and items now, after what is queued; without a stored key
    // the old file stays.
    void write(const QList<VaultInfo>& vaults, const QList<Item>& items);
    // The same on the writer's thread, after what is queued before; the items as they stand
    // (shared, not copied), their JSON from the memos of this epoch.
    void writeLater(const QList<VaultInfo>& vaults, const QList<Item>& items);
    // The thread the writes run on (the outbox's too), in the order they were queued.
    DurableWriter& writer() { return m_writer; }

    // The open file's document, unsealed with `key` and decoded on the reader's workers; nothing
    // when there is no key or the box does not open whole.
    std::optional<Cache> read(QFile& file, const std::optional<QByteArray>& key);
    // Items the store no longer holds, freed by the reader's workers.
    void discard(QList<Item>&& items);
    // Starts folding the title order and search texts of the items as opened on the reader's workers.
    void fold(const QList<Item>& items);
    // The search texts, index and title order fold made, with the items they were made of; nothing
    // when none wait or the locale changed since.
    std::optional<FoldedItems> takeFoldedItems(const QLocale& locale) const;
    // The title order fold made, once made (waiting for it, not for the folding); empty when
    // `items` are not the items it was made of or none is being made.
    QList<int> takeTitleRanks(const QList<Item>& items) const;
    // The reader's and the save's buffers go (at a lock: they hold texts of items).
    void drop();
    // The reader's buffers are kept to the end, not freed, as the process ends next.
    void keepUntilExit();

private:
    struct Reader;
    struct SaveBuffers;
    std::shared_ptr<SaveBuffers> saveBuffers();
    // Encodes and seals into the buffers and writes the box to `path` (any thread, see SaveBuffers);
    // with `replaced`, the file it replaced is handed back still held (PrivateFiles).
    static void writeBox(SaveBuffers& buffers, const QByteArray& key, const QList<VaultInfo>& vaults,
        const QList<QByteArray>& items, const QString& path, UniqueFd* replaced = nullptr);

    const Platform& m_platform;
    ItemMemos& m_memos;
    // Buffers read() reuses; dropped at a lock.
    std::shared_ptr<Reader> m_reader;
    // The cache's text and box of the last save, dropped at a lock.
    std::shared_ptr<SaveBuffers> m_saveBuffers;
    // Declared last, so it is destroyed, waiting for its writes, first.
    DurableWriter m_writer {"qlt-cache-write"};
};
