// The sealed local cache: the vaults and items of the last unlocked session, so the window can
// show them before the cloud answers.
#include "core/Vault.h"
#include "core/disk/CacheDecoder.h"
#include "core/disk/CacheKey.h"
#include "core/queries/ItemQueries.h"
#include "core/queries/TitleOrder.h"
#include "core/sync/VaultOutbox.h"
#include "platform/files/AppFolders.h"
#include "platform/files/PrivateFiles.h"
#include "platform/secrets/Crypto.h"
#include "platform/secrets/Keychain.h"
#include "shared/JsonWriter.h"
#include "shared/items/ItemDom.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
const QString kCacheFileName = QStringLiteral("cache.bin");
// Unsealed a piece at a time, so decoding starts on the first pieces while the rest is unsealed.
constexpr qsizetype kUnsealPiece = 256 * 1024;
// Sealed and written a piece at a time, so the disk writes the first pieces while the rest is sealed.
constexpr qsizetype kSealPiece = 512 * 1024;
} // namespace

QByteArray Vault::encodeCache()
{
    m_memos.keepOnly(m_items);
    return cacheDocument(m_vaults, m_memos.jsonList(m_items));
}

// What one open of the cache leaves for the next: the decoder's threads and parsers. The parsers
// hold texts of the last items read, so a lock drops them. The file's bytes are not kept: an open
// follows only an unlock, which follows a lock.
struct Vault::CacheReader
{
    // The workers may still be folding into the texts below.
    ~CacheReader() { decoder.finishShared(); }

    CacheDecoder decoder;
    // The title order and the search texts of the opened items, made on the decoder's workers
    // after the open: the title order first, which the list filled next waits for alone, then the
    // search texts with their index, which the first search takes.
    QList<Item> folded;
    std::optional<TitleOrder::Parts> titles;
    std::mutex titlesMutex;
    std::condition_variable titlesMade;
    bool titlesReady = false;
    QList<int> titleRanks;
    QList<ItemSearchTexts> texts;
    QLocale locale;
    SearchIndex index;
};

std::optional<Cache> Vault::decodeCache(const QByteArray& plain)
{
    CacheDecoder decoder(1);
    return decoder.decode(plain);
}

QString Vault::cacheURL() const
{
    const AppFolders& folders = m_platform.appFolders;
    PrivateFiles::makeFolder(folders.support());
    return folders.supportFilePath(kCacheFileName);
}

std::optional<QByteArray> Vault::cacheKey()
{
    return ::cacheKey(m_platform.privateKeychain);
}

void Vault::saveCache()
{
    // A lock empties memory; writing then would replace the cache with an empty one.
    if (m_isLocked) {
        return;
    }
    // A write queued by save() must not land after this one.
    m_cacheWriter.waitForIdle();
    m_memos.keepOnly(m_items);
    const QList<QByteArray> items = m_memos.jsonList(m_items);

    // Without a stored key the old file stays: a box sealed under a key nobody kept could never be
    // opened again.
    if (const auto key = cacheKey()) {
        // What a killed process left beside the cache; only the store writes into its folder.
        PrivateFiles::removeLeftovers(m_platform.appFolders.support(), {QStringLiteral(".tmp")}, true);
        writeCache(*saveBuffers(), *key, m_vaults, items, cacheURL());
    }
    // AutoFill follows memory, whether or not the copy on disk could be written.
    publishAutofill();
}

// Written again in place by the next save: used by the cache writer's thread, or by the store's while
// that is idle. Dropped at a lock. The document is sealed a piece at a time in `piece` and written
// as it is sealed, so it is never whole in memory (a large cache's fresh buffers cost thousands of
// page faults a save, and the disk would wait for the whole of it to be sealed).
struct Vault::SaveBuffers
{
    QByteArray piece;
};

std::shared_ptr<Vault::SaveBuffers> Vault::saveBuffers()
{
    if (!m_saveBuffers) {
        m_saveBuffers = std::make_shared<SaveBuffers>();
    }
    return m_saveBuffers;
}

void Vault::writeCache(SaveBuffers& buffers, const QByteArray& key, const QList<VaultInfo>& vaults,
    const QList<QByteArray>& items, const QString& path, UniqueFd* replaced)
{
    // The file is flushed, renamed and its folder flushed only after the tag is written; a failure
    // anywhere leaves the old file.
    PrivateFiles::writeAtomicallyWhileMade(
        path,
        [&](const PrivateFiles::PartWriter& write) {
            Crypto::GcmSealer sealer(key, buffers.piece, kSealPiece, write);
            cacheDocumentParts(vaults, items, [&](QByteArrayView part) { sealer.add(part); });
            return sealer.finish();
        },
        replaced);
}

void Vault::loadCache()
{
    // A save queued before a lock is on disk before it is read back.
    m_cacheWriter.waitForIdle();
    // The key is asked for once, and only when there is something to open with it.
    QFile file(cacheURL());
    const bool hasCache = file.open(QIODevice::ReadOnly);
    std::optional<QByteArray> key;
    if (hasCache || QFile::exists(m_outbox->path())) {
        key = cacheKey();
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
    if (!m_cacheReader) {
        m_cacheReader = std::make_shared<CacheReader>();
    }
    CacheReader& reader = *m_cacheReader;
    // OpenSSL's first use of AES-GCM finds its implementation (milliseconds): done on another thread
    // while this one reads the file, instead of before the first piece, with the workers waiting.
    std::jthread preparing(&Crypto::prepareGcm);
    // One buffer: the text is unsealed in place over the ciphertext, and the parser's padding
    // follows the tag. It holds every secret of the store, so it is wiped as soon as the items are
    // made, and freed.
    const auto padding = qsizetype(simdjson::SIMDJSON_PADDING);
    QByteArray box;
    const auto wipeBox = qScopeGuard([&] { Crypto::wipe(box); });
    const qint64 size = file.size();
    box.reserve(qsizetype(size) + padding);
    box.resize(qsizetype(size));
    if (size <= 0 || file.read(box.data(), size) != size) {
        box = file.readAll(); // not a plain file: read what it gives
        box.reserve(box.size() + padding);
    }
    file.close();
    const qsizetype length = box.size() - Crypto::kGcmNonceLength - Crypto::kGcmTagLength;
    if (!key || length < 0) {
        return;
    }
    char* const text = box.data() + Crypto::kGcmNonceLength;
    preparing.join();
    // Unsealed in pieces while the decoder reads what is already there; nothing is kept unless the
    // tag verifies.
    auto cache
        = reader.decoder.decodeWhileUnsealing(QByteArrayView(text, length), [&](const CacheDecoder::Arrived& arrived) {
              return Crypto::openGcmInPieces(*key, box, text, kUnsealPiece, arrived);
          });
    Crypto::wipe(box);
    box = QByteArray();
    if (!cache) {
        return;
    }
    QList<VaultInfo> vaults;
    vaults.reserve(cache->vaults.size());
    for (const CachedVault& cached : cache->vaults) {
        vaults.append({cached.name, {cached.zone, cached.owner}, cached.shared});
    }
    setVaults(vaults);
    // The replaced items (tens of thousands of blocks) are freed by the decoder's workers while this
    // thread goes on.
    QList<Item> replaced = m_items;
    if (!m_outbox->entries().isEmpty()) {
        m_outbox->apply(cache->items);
    }
    setItems(cache->items);
    reader.decoder.discard(std::move(replaced));
    m_secCache.reset();
    foldSearchTexts(reader);
}

void Vault::foldSearchTexts(CacheReader& reader)
{
    // Items folded a run at a time, after the title order's parts.
    constexpr qsizetype kFoldRun = 64;
    reader.decoder.finishShared();
    reader.folded = m_items;
    reader.locale = QLocale();
    reader.texts = QList<ItemSearchTexts>(m_items.size());
    reader.index = SearchIndex();
    reader.titles.emplace(reader.folded);
    reader.titleRanks.clear();
    reader.titlesReady = false;
    CacheReader* const folding = &reader;
    ItemSearchTexts* const places = reader.texts.data();
    const Item* const items = reader.folded.constData();
    const qsizetype count = m_items.size();
    const qsizetype parts = reader.titles->count();
    const auto partsLeft = std::make_shared<std::atomic<qsizetype>>(parts);
    const auto itemsLeft = std::make_shared<std::atomic<qsizetype>>(count);
    const auto task = [folding, places, items, count, parts, partsLeft, itemsLeft, locale = reader.locale](
                          qsizetype start, qsizetype length) {
        for (qsizetype place = start; place < start + length; ++place) {
            if (place < parts) {
                folding->titles->make(place);
                // The run that ends the parts merges them and hands the order to whoever waits.
                if (partsLeft->fetch_sub(1) == 1) {
                    QList<int> ranks = folding->titles->ranks();
                    {
                        const std::lock_guard lock(folding->titlesMutex);
                        folding->titleRanks = std::move(ranks);
                        folding->titlesReady = true;
                    }
                    folding->titlesMade.notify_all();
                }
                continue;
            }
            const qsizetype from = (place - parts) * kFoldRun;
            const qsizetype to = std::min(count, from + kFoldRun);
            for (qsizetype i = from; i < to; ++i) {
                places[i] = ItemSearchTexts::of(items[i], locale);
            }
            // The run that ends the folding lays out the index.
            if (itemsLeft->fetch_sub(to - from) == to - from) {
                folding->index = SearchIndex(folding->texts);
            }
        }
    };
    const bool shared = count >= CacheDecoder::kInlineBelow
        && reader.decoder.share(parts + (count + kFoldRun - 1) / kFoldRun, task, 1);
    if (!shared) {
        // Too few to share out: the list orders them and the first search folds them, as after any
        // change.
        reader.folded.clear();
        reader.titles.reset();
        reader.texts.clear();
    }
}

QList<int> Vault::takeTitleRanks() const
{
    if (!m_cacheReader || !m_cacheReader->titles) {
        return {};
    }
    CacheReader& reader = *m_cacheReader;
    // Made for the items as opened; an item changed since makes them stale.
    if (reader.folded.constData() != m_items.constData() || reader.folded.size() != m_items.size()) {
        return {};
    }
    std::unique_lock lock(reader.titlesMutex);
    reader.titlesMade.wait(lock, [&] { return reader.titlesReady; });
    return reader.titleRanks;
}

void Vault::keepMemoryUntilExit()
{
    struct Kept
    {
        QList<Item> items;
        // Its texts and index; it is never used again, only never freed.
        std::unique_ptr<ItemQueries> queries;
        std::shared_ptr<CacheReader> reader;
    };
    // Reachable to the end, so leak checkers do not count it.
    static auto* kept = new std::vector<Kept>();
    auto fresh = std::make_unique<ItemQueries>(
        *this, m_memos, [this](const QLocale& locale) { return takeFoldedItems(locale); });
    kept->push_back(Kept {m_items, std::exchange(m_queries, std::move(fresh)), m_cacheReader});
    m_memos.keepUntilExit();
}

std::optional<FoldedItems> Vault::takeFoldedItems(const QLocale& locale) const
{
    if (!m_cacheReader || m_cacheReader->texts.isEmpty()) {
        return std::nullopt;
    }
    CacheReader& reader = *m_cacheReader;
    reader.decoder.finishShared();
    reader.titles.reset();
    FoldedItems taken {std::exchange(reader.folded, {}), std::exchange(reader.texts, {}),
        std::exchange(reader.index, {}), std::exchange(reader.titleRanks, {})};
    // A locale set since makes them stale; whether the items changed since is the caller's to see.
    if (reader.locale != locale) {
        return std::nullopt;
    }
    return taken;
}
