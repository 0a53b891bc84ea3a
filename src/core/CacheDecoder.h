#pragma once

#include "core/Vault.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <vector>

// Reads the cache document: for every text the answer of the whole document read at once, as
// Vault::decodeCache gives it. The text is cut into its parts (JsonSlices) and every item is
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
    std::optional<Vault::Cache> decode(const QByteArray& plain);

    // Frees the items of `items` on the workers when nothing else holds them (the list a decode
    // replaced: tens of thousands of blocks).
    void discard(QList<Item>&& items);

    // Stops and joins the workers and drops the parsers; the next decode makes them again.
    void release();

    // What the decoder holds now: running workers, and the bytes its parsers could take.
    int runningWorkers() const;
    size_t parserCapacity() const;

    // The processors this process may run on, at most six.
    static int defaultThreads();

private:
    struct Job;
    class Workers;

    std::optional<Vault::Cache> decodeParts(QByteArrayView text);
    std::optional<QByteArrayView> cutAsWritten(QByteArrayView text);
    bool makeItems(const std::vector<QByteArrayView>& slices, QList<Item>& items);
    // Shares out `task` over `count` places to the workers and the caller, in runs of `run` places
    // (0: a size for many small places); false when it failed.
    bool runJob(qsizetype count, std::function<bool(simdjson::dom::parser&, qsizetype, qsizetype, bool)> task,
        qsizetype run = 0);
    void finishDiscarding();
    simdjson::dom::parser& callerParser();

    int m_threads;
    qsizetype m_inlineBelow;
    // The caller's parser; the workers keep their own.
    std::optional<simdjson::dom::parser> m_parser;
    std::unique_ptr<Workers> m_workers;
    std::shared_ptr<Job> m_discarding;
    std::vector<QByteArrayView> m_slices;
};
