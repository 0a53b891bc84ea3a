#pragma once

#include "core/disk/CacheDocument.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <vector>

// Reads the cache document: for every text the answer of the whole document read at once, as
// CacheFile::decode gives it. The text is cut into its parts (JsonSlices) and every item is
// parsed as a small document of its own; a large cache's items are parsed and made on a few worker
// threads at once, each with its own small parser, into places of a list made beforehand. Where
// the parts do not decide (a part simdjson refuses, an unreadable item, an unusual key), the whole
// document is read as before, so a damaged cache still gives nothing.
//
// The workers and parsers are kept from one decode to the next. The parsers hold the texts of the
// last items they read: release() (or the end of the decoder) stops and joins the workers and
// drops every parser.
class CacheDecoder
{
public:
    // Fewer items than this are made on the caller's thread alone: waking workers costs more.
    static constexpr qsizetype kInlineBelow = 512;

    // `threads`: how many threads make items at once, the caller's included (1: no workers).
    explicit CacheDecoder(int threads = defaultThreads(), qsizetype inlineBelow = kInlineBelow);
    ~CacheDecoder();
    CacheDecoder(const CacheDecoder&) = delete;
    CacheDecoder& operator=(const CacheDecoder&) = delete;

    // `plain` is read in place when SIMDJSON_PADDING bytes of its capacity follow its size, else
    // it is copied once.
    std::optional<Cache> decode(const QByteArray& plain);

    // Unseals into `plain` (the text's room, followed by SIMDJSON_PADDING bytes that may be read)
    // and reads it at once: `unseal(arrived)` writes the text from its start, telling `arrived(n)`
    // when its first n bytes are written, and answers whether the text is verified. Items are cut
    // and made from the bytes already written while the rest is unsealed; nothing is answered
    // unless `unseal` verified the text. Nothing made refers to `plain` afterwards.
    using Arrived = std::function<void(qsizetype)>;
    std::optional<Cache> decodeWhileUnsealing(
        QByteArrayView plain, const std::function<bool(const Arrived& arrived)>& unseal);

    // Called on the thread that made them after a stretch of items was made while the text was
    // still arriving (for tests that hold the unsealing until decoding has begun).
    void setStretchMadeHook(std::function<void()> hook) { m_stretchMade = std::move(hook); }

    // Frees the items of `items` on the workers when nothing else holds them (the list a decode
    // replaced: tens of thousands of blocks).
    void discard(QList<Item>&& items);

    // Runs `task` over the places [0, count), in runs shared out to the workers, taken in order of
    // place, while the caller goes on; the next decode, discard or finishShared() waits for it.
    // `run`: places a run, given by a caller that chose to share (0: a size for many small places,
    // and fewer than the inline count are not shared). False, running nothing, when there is
    // nothing to share out (or no workers): the caller does them itself.
    using SharedTask = std::function<void(qsizetype start, qsizetype length)>;
    bool share(qsizetype count, SharedTask task, qsizetype run = 0);
    // Waits until what share() or discard() posted is done, the caller taking part.
    void finishShared() { finishDiscarding(); }

    // Stops and joins the workers and drops the parsers; the next decode makes them again.
    void release();

    // What the decoder holds now: running workers, and the bytes its parsers could take.
    int runningWorkers() const;
    size_t parserCapacity() const;

    // A text still being written by another thread (in CacheDecoder.cpp).
    class ArrivingText;

    // The processors this process may run on, at most six.
    static int defaultThreads();

private:
    struct Job;
    class Workers;

    std::optional<Cache> decodeParts(QByteArrayView text);
    // decode() of a text followed by the parser's padding.
    std::optional<Cache> decodePadded(QByteArrayView text);
    std::optional<Cache> decodeArriving(
        ArrivingText& text, const std::function<bool(const Arrived& arrived)>& unseal, bool& verified);
    bool readVaults(QByteArrayView list, QList<CachedVault>& vaults);
    std::optional<QByteArrayView> cutAsWritten(QByteArrayView text);
    bool makeItems(const std::vector<QByteArrayView>& slices, QList<Item>& items);
    // Shares out `task` over `count` places to the workers and the caller, in runs of `run` places
    // (0: a size for many small places); false when it failed.
    // `first`, when given, runs on the caller before it takes its share: it is handed a way to post
    // the job to the workers earlier than that (posted then at the latest).
    bool runJob(qsizetype count, std::function<bool(simdjson::dom::parser&, qsizetype, qsizetype, bool)> task,
        qsizetype run = 0, const std::function<void(const std::function<void()>& post)>& first = {});
    void finishDiscarding();
    simdjson::dom::parser& callerParser();

    int m_threads;
    qsizetype m_inlineBelow;
    // The caller's parser; the workers keep their own.
    std::optional<simdjson::dom::parser> m_parser;
    std::unique_ptr<Workers> m_workers;
    // What discard() or share() posted last.
    std::shared_ptr<Job> m_discarding;
    std::vector<QByteArrayView> m_slices;
    std::function<void()> m_stretchMade;
};
