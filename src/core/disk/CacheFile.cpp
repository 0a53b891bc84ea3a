// The sealed local cache: the vaults and items of the last unlocked session, so the window can
// show them before the cloud answers.
#include "core/disk/CacheFile.h"

#include "core/disk/CacheDecoder.h"
#include "core/disk/CacheKey.h"
#include "core/queries/ItemMemos.h"
#include "core/queries/ItemQueries.h"
#include "core/queries/TitleOrder.h"
#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/PrivateFiles.h"
#include "platform/secrets/Crypto.h"

#include <QFile>
#include <QLocale>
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

// What one open of the cache leaves for the next: the decoder's threads and parsers. The parsers
// hold texts of the last items read, so a lock drops them. The file's bytes are not kept: an open
// follows only an unlock, which follows a lock.
struct CacheFile::Reader
{
    // The workers may still be folding into the texts below.
    ~Reader() { decoder.finishShared(); }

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

// Written again in place by the next save: used by the writer's thread, or by the store's while
// that is idle. Dropped at a lock. The document is sealed a piece at a time in `piece` and written
// as it is sealed, so it is never whole in memory (a large cache's fresh buffers cost thousands of
// page faults a save, and the disk would wait for the whole of it to be sealed).
struct CacheFile::SaveBuffers
{
    QByteArray piece;
};

CacheFile::CacheFile(const Platform& platform, ItemMemos& memos)
    : m_platform(platform)
    , m_memos(memos)
{ }

CacheFile::~CacheFile() = default;

QString CacheFile::url() const
{
    const AppFolders& folders = m_platform.appFolders;
    PrivateFiles::makeFolder(folders.support());
    return folders.supportFilePath(kCacheFileName);
}

std::optional<QByteArray> CacheFile::key()
{
    return cacheKey(m_platform.privateKeychain);
}

QByteArray CacheFile::encode(const QList<VaultInfo>& vaults, const QList<Item>& items)
{
    m_memos.keepOnly(items);
    return cacheDocument(vaults, m_memos.jsonList(items));
}

std::optional<Cache> CacheFile::decode(const QByteArray& plain)
{
    CacheDecoder decoder(1);
    return decoder.decode(plain);
}

void CacheFile::write(const QList<VaultInfo>& vaults, const QList<Item>& items)
{
    // A write queued by a save must not land after this one.
    m_writer.waitForIdle();
    m_memos.keepOnly(items);
    const QList<QByteArray> documents = m_memos.jsonList(items);

    // Without a stored key the old file stays: a box sealed under a key nobody kept could never be
    // opened again.
    if (const auto sealing = key()) {
        // What a killed process left beside the cache; only the store writes into its folder.
        PrivateFiles::removeLeftovers(m_platform.appFolders.support(), {QStringLiteral(".tmp")}, true);
        writeBox(*saveBuffers(), *sealing, vaults, documents, url());
    }
}

void CacheFile::writeLater(const QList<VaultInfo>& vaults, const QList<Item>& items)
{
    // Whatever reads the keychain is taken here, on the store's thread; the writer gets the items
    // as they stand (shared, not copied), the key and the path, and encodes, seals and writes on
    // its own.
    m_writer.enqueue([vaults, items, key = key(), path = url(), memos = &m_memos, epoch = m_memos.epoch(),
                         buffers = saveBuffers(), writer = &m_writer] {
        // Without a stored key the old file stays, as in write().
        if (key) {
            UniqueFd replaced;
            writeBox(*buffers, *key, vaults, memos->jsonList(items, epoch), path, &replaced);
            writer->closeAfterWrite(std::move(replaced));
        }
    });
}

std::shared_ptr<CacheFile::SaveBuffers> CacheFile::saveBuffers()
{
    if (!m_saveBuffers) {
        m_saveBuffers = std::make_shared<SaveBuffers>();
    }
    return m_saveBuffers;
}

void CacheFile::writeBox(SaveBuffers& buffers, const QByteArray& key, const QList<VaultInfo>& vaults,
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

std::optional<Cache> CacheFile::read(QFile& file, const std::optional<QByteArray>& key)
{
    if (!m_reader) {
        m_reader = std::make_shared<Reader>();
    }
    Reader& reader = *m_reader;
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
        return std::nullopt;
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
    return cache;
}

void CacheFile::discard(QList<Item>&& items)
{
    m_reader->decoder.discard(std::move(items));
}

void CacheFile::fold(const QList<Item>& items)
{
    // Items folded a run at a time, after the title order's parts.
    constexpr qsizetype kFoldRun = 64;
    Reader& reader = *m_reader;
    reader.decoder.finishShared();
    reader.folded = items;
    reader.locale = QLocale();
    reader.texts = QList<ItemSearchTexts>(items.size());
    reader.index = SearchIndex();
    reader.titles.emplace(reader.folded);
    reader.titleRanks.clear();
    reader.titlesReady = false;
    Reader* const folding = &reader;
    ItemSearchTexts* const places = reader.texts.data();
    const Item* const folded = reader.folded.constData();
    const qsizetype count = items.size();
    const qsizetype parts = reader.titles->count();
    const auto partsLeft = std::make_shared<std::atomic<qsizetype>>(parts);
    const auto itemsLeft = std::make_shared<std::atomic<qsizetype>>(count);
    const auto task = [folding, places, folded, count, parts, partsLeft, itemsLeft, locale = reader.locale](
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
                places[i] = ItemSearchTexts::of(folded[i], locale);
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

QList<int> CacheFile::takeTitleRanks(const QList<Item>& items) const
{
    if (!m_reader || !m_reader->titles) {
        return {};
    }
    Reader& reader = *m_reader;
    // Made for the items as opened; an item changed since makes them stale.
    if (reader.folded.constData() != items.constData() || reader.folded.size() != items.size()) {
        return {};
    }
    std::unique_lock lock(reader.titlesMutex);
    reader.titlesMade.wait(lock, [&] { return reader.titlesReady; });
    return reader.titleRanks;
}

std::optional<FoldedItems> CacheFile::takeFoldedItems(const QLocale& locale) const
{
    if (!m_reader || m_reader->texts.isEmpty()) {
        return std::nullopt;
    }
    Reader& reader = *m_reader;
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

void CacheFile::drop()
{
    m_reader.reset();
    m_saveBuffers.reset();
}

void CacheFile::keepUntilExit()
{
    // Reachable to the end, so leak checkers do not count it.
    static auto* kept = new std::vector<std::shared_ptr<Reader>>();
    kept->push_back(m_reader);
}
