#include "core/disk/CacheDecoder.h"

#include "shared/JsonSlices.h"
#include "shared/items/ItemDom.h"

#include <QVarLengthArray>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sched.h>
#include <thread>

namespace {

// An item or vault is an element of an array in the document's object: two levels deeper than the
// document, so its own document may nest two levels less. A member's value is one level deeper.
constexpr size_t kElementDepth = ItemDom::kMaxDepth - 2;
constexpr size_t kMemberDepth = ItemDom::kMaxDepth - 1;
constexpr int kMostThreads = 6;
// A document as the store writes it, {"vaults":[...],"items":[...]} without white space, is cut on
// several threads from this size on.
constexpr qsizetype kLeastBytes = 256 * 1024;
constexpr QByteArrayView kHead = R"({"vaults":)";
constexpr QByteArrayView kItems = R"(,"items":[)";

simdjson::dom::parser partParser(size_t depth)
{
    simdjson::dom::parser parser;
    // The capacity grows with the largest part read; the depth stays.
    [[maybe_unused]] const auto error = parser.allocate(4096, depth);
    return parser;
}

bool parsePart(simdjson::dom::parser& parser, QByteArrayView part, simdjson::dom::element& value)
{
    return !parser.parse(part.data(), size_t(part.size()), false).get(value);
}

std::optional<CachedVault> vaultFrom(simdjson::dom::element element)
{
    if (!element.is_object()) {
        return std::nullopt;
    }
    const auto name = ItemDom::string(element, "name");
    const auto zone = ItemDom::string(element, "zone");
    const auto owner = ItemDom::string(element, "owner");
    const auto shared = ItemDom::boolean(element, "shared");
    if (!name || !zone || !owner || !shared) {
        return std::nullopt;
    }
    return CachedVault {*name, *zone, *owner, *shared};
}

std::optional<Cache> cacheFromDom(simdjson::dom::element root)
{
    const auto vaultList = ItemDom::member(root, "vaults");
    const auto itemList = ItemDom::member(root, "items");
    simdjson::dom::array vaults;
    simdjson::dom::array items;
    if (!vaultList || !itemList || vaultList->get(vaults) || itemList->get(items)) {
        return std::nullopt;
    }
    Cache cache;
    cache.vaults.reserve(qsizetype(vaults.size()));
    for (const simdjson::dom::element element : vaults) {
        auto vault = vaultFrom(element);
        if (!vault) {
            return std::nullopt;
        }
        cache.vaults.append(std::move(*vault));
    }
    cache.items.reserve(qsizetype(items.size()));
    for (const simdjson::dom::element element : items) {
        auto item = ItemDom::item(element);
        if (!item) {
            return std::nullopt;
        }
        cache.items.append(std::move(*item));
    }
    return cache;
}

// The whole document in one parser: what decides every text the parts do not. `padded`: the
// parser's padding follows `plain` whatever its capacity says: it is read in place, not copied into
// the parser's own buffer (freed unwiped).
std::optional<Cache> decodeWhole(const QByteArray& plain, bool padded = false)
{
    simdjson::dom::parser parser = ItemDom::makeParser();
    simdjson::dom::element root;
    const auto error
        = (padded ? parser.parse(plain.constData(), size_t(plain.size()), false) : ItemDom::parse(parser, plain))
              .get(root);
    if (!error) {
        return cacheFromDom(root);
    }
    if (error == simdjson::DEPTH_ERROR || error == simdjson::UTF8_ERROR) {
        return std::nullopt;
    }
    // A few documents the tree reader takes are refused here (numbers beyond a double, a leading
    // byte order mark); the tree reader decides those, with the same depth limit.
    const auto json = Json::parse(plain);
    return json ? Cache::fromJson(*json) : std::nullopt;
}

// A key compared as written: printable ASCII without escapes, so its bytes are its text.
bool isPlainKey(QByteArrayView key)
{
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
}

// Makes the items of `slices` in the room at `places`, one document each, and answers whether all
// were readable. Every place gets an item, a blank one from the first unreadable on (or all, with
// `skip`), so the list can be freed as a whole either way.
bool makeRange(simdjson::dom::parser& parser, const QByteArrayView* slices, Item* places, qsizetype count, bool skip)
{
    bool readable = !skip;
    for (qsizetype i = 0; i < count; ++i) {
        std::optional<Item> item;
        if (readable) {
            try {
                simdjson::dom::element value;
                if (parsePart(parser, slices[i], value)) {
                    item = ItemDom::item(value);
                }
            } catch (...) {
                // An item that does not decode ends the readable part, below.
            }
            readable = item.has_value();
        }
        if (item) {
            new (places + i) Item(std::move(*item));
        } else {
            new (places + i) Item(Item::Blank {});
        }
    }
    return readable;
}

} // namespace

// Work over `count` places, shared out in runs to whoever takes them: the caller and any worker
// awake. A worker that wakes after every run was taken finds nothing to do.
struct CacheDecoder::Job
{
    // Does the places [start, start + length) with the thread's parser; false when one fails.
    // `failed`: one already did, so only what must be done for every place is wanted.
    using Task = std::function<bool(simdjson::dom::parser& parser, qsizetype start, qsizetype length, bool failed)>;

    Job(qsizetype count, int threads, Task task, qsizetype run = 0)
        : count(count)
        // Runs small enough that a late or slow thread holds up little, large enough to share out
        // cheaply.
        , run(run > 0 ? run : std::max<qsizetype>(16, count / (qsizetype(threads) * 16)))
        , task(std::move(task))
    { }

    const qsizetype count;
    const qsizetype run;
    const Task task;
    std::atomic<qsizetype> next {0};
    std::atomic<qsizetype> finished {0};
    std::atomic<bool> failed {false};
    std::mutex mutex;
    std::condition_variable allFinished;

    void work(simdjson::dom::parser& parser)
    {
        for (;;) {
            const qsizetype start = next.fetch_add(run, std::memory_order_relaxed);
            if (start >= count) {
                return;
            }
            const qsizetype length = std::min(run, count - start);
            if (!task(parser, start, length, failed.load(std::memory_order_relaxed))) {
                failed.store(true, std::memory_order_relaxed);
            }
            if (finished.fetch_add(length, std::memory_order_acq_rel) + length == count) {
                {
                    const std::lock_guard lock(mutex);
                }
                allFinished.notify_one();
            }
        }
    }

    bool isFinished() const { return finished.load(std::memory_order_acquire) == count; }

    void waitUntilFinished()
    {
        std::unique_lock lock(mutex);
        allFinished.wait(lock, [&] { return finished.load(std::memory_order_acquire) == count; });
    }
};

// The kept worker threads, each with its own parser, asleep between jobs.
class CacheDecoder::Workers
{
public:
    explicit Workers(int count)
    {
        m_parsers.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            m_parsers.push_back(partParser(kElementDepth));
        }
        m_threads.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this, i] { run(m_parsers[size_t(i)]); });
        }
    }

    ~Workers()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

    void post(const std::shared_ptr<Job>& job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_job = job;
            ++m_round;
        }
        m_wake.notify_all();
    }

    // Lets go of the last job, so no worker that wakes late holds it.
    void forget()
    {
        const std::lock_guard lock(m_mutex);
        m_job.reset();
    }

    int count() const { return int(m_threads.size()); }

    size_t parserCapacity() const
    {
        size_t bytes = 0;
        for (const simdjson::dom::parser& parser : m_parsers) {
            bytes += parser.capacity();
        }
        return bytes;
    }

private:
    void run(simdjson::dom::parser& parser)
    {
        quint64 seen = 0;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || m_round != seen; });
                if (m_stopping) {
                    return;
                }
                seen = m_round;
                job = m_job;
            }
            if (job) {
                job->work(parser);
            }
        }
    }

    std::vector<simdjson::dom::parser> m_parsers;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::shared_ptr<Job> m_job;
    quint64 m_round = 0;
    bool m_stopping = false;
};

CacheDecoder::CacheDecoder(int threads, qsizetype inlineBelow)
    : m_threads(std::max(threads, 1))
    , m_inlineBelow(inlineBelow)
{ }

CacheDecoder::~CacheDecoder()
{
    release();
}

int CacheDecoder::defaultThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
    if (cpus <= 0) {
        cpus = int(std::thread::hardware_concurrency());
    }
    return std::clamp(cpus, 1, kMostThreads);
}

void CacheDecoder::release()
{
    finishDiscarding();
    m_workers.reset();
    m_parser.reset();
    m_slices = {};
}

int CacheDecoder::runningWorkers() const
{
    return m_workers ? m_workers->count() : 0;
}

size_t CacheDecoder::parserCapacity() const
{
    return (m_parser ? m_parser->capacity() : 0) + (m_workers ? m_workers->parserCapacity() : 0);
}

simdjson::dom::parser& CacheDecoder::callerParser()
{
    if (!m_parser) {
        m_parser = partParser(kElementDepth);
    }
    return *m_parser;
}

std::optional<Cache> CacheDecoder::decode(const QByteArray& plain)
{
    QByteArray copy;
    QByteArrayView text = plain;
    if (plain.capacity() - plain.size() < qsizetype(simdjson::SIMDJSON_PADDING)) {
        copy.reserve(plain.size() + qsizetype(simdjson::SIMDJSON_PADDING));
        copy.append(plain);
        text = copy;
    }
    auto cache = decodeParts(text);
    m_slices.clear();
    if (cache) {
        return cache;
    }
    return decodeWhole(copy.isNull() ? plain : copy);
}

std::optional<Cache> CacheDecoder::decodePadded(QByteArrayView text)
{
    auto cache = decodeParts(text);
    m_slices.clear();
    if (cache) {
        return cache;
    }
    // Rare: a text the parts do not decide.
    return decodeWhole(QByteArray::fromRawData(text.data(), text.size()), true);
}

namespace {

// Where the text from `start` to `limit` was cut, by one thread.
struct Stretch
{
    const char* start = nullptr;
    const char* limit = nullptr;
    std::vector<QByteArrayView> elements;
    const char* next = nullptr; // the first element's start at or after `limit`, or the array's close
    bool broken = false; // not elements separated by commas
    // Cut and made while the text arrived: the elements' items, and whether all were readable.
    bool cut = false;
    bool made = false;
    QList<Item> items;
};

// Cuts the elements that begin in [start, limit) of the array closed at `close`, `start` taken for
// an element's start.
void cutStretch(Stretch& stretch, const char* start, const char* close)
{
    stretch.elements.clear();
    stretch.broken = false;
    const char* element = start;
    while (element < stretch.limit) {
        const char* const end = JsonSlices::valueEnd(element, close + 1);
        const char* stop = end;
        while (stop > element && JsonSlices::isSpace(stop[-1])) {
            --stop;
        }
        if (stop == element || (end != close && *end != ',')) {
            stretch.broken = true;
            return;
        }
        stretch.elements.push_back(QByteArrayView(element, stop - element));
        if (end == close) {
            stretch.next = close;
            return;
        }
        element = JsonSlices::detail::skipSpace(end + 1, close);
    }
    stretch.next = element;
}

} // namespace

// A large document as the store writes it, {"vaults":[...],"items":[...]} without white space, has
// its items cut on the workers: each takes a stretch of the array from a guessed element start (just
// after "},"), and cuts it as valueEnd does. Only a stretch whose guessed start is where the stretch
// before it really ended counts; any other is cut again from there, here. So the elements are the
// ones a cut from the array's start finds, whatever the guesses. The vaults' text is the answer;
// nothing when the text is not of that shape or not plainly an array (the member scan decides).
std::optional<QByteArrayView> CacheDecoder::cutAsWritten(QByteArrayView text)
{
    if (m_threads == 1 || text.size() < kLeastBytes || !text.startsWith(kHead)) {
        return std::nullopt;
    }
    const char* const begin = text.begin() + kHead.size();
    const char* const vaultsEnd = JsonSlices::valueEnd(begin, text.end());
    if (!QByteArrayView(vaultsEnd, text.end() - vaultsEnd).startsWith(kItems)) {
        return std::nullopt;
    }
    const char* const first = JsonSlices::detail::skipSpace(vaultsEnd + kItems.size(), text.end());
    const char* last = text.end();
    while (last > first && JsonSlices::isSpace(last[-1])) {
        --last;
    }
    if (last - first < 2 || last[-1] != '}' || last[-2] != ']' || first == last - 2) {
        return std::nullopt;
    }
    const char* const close = last - 2;

    std::vector<Stretch> stretches(size_t(m_threads) * 4);
    const QByteArrayView items(first, close - first);
    const qsizetype share = items.size() / qsizetype(stretches.size());
    size_t used = 0;
    stretches[used++].start = first;
    for (size_t k = 1; k < stretches.size(); ++k) {
        const qsizetype from = std::max<qsizetype>(qsizetype(k) * share, stretches[used - 1].start - first + 1);
        const qsizetype at = from < items.size() ? items.indexOf("},{", from) : -1;
        if (at < 0) {
            break;
        }
        stretches[used++].start = first + at + 2;
    }
    stretches.resize(used);
    for (size_t k = 0; k < used; ++k) {
        stretches[k].limit = k + 1 < used ? stretches[k + 1].start : close;
    }
    Stretch* const parts = stretches.data();
    runJob(
        qsizetype(used),
        [parts, close](simdjson::dom::parser&, qsizetype start, qsizetype length, bool) {
            for (qsizetype k = start; k < start + length; ++k) {
                cutStretch(parts[k], parts[k].start, close);
            }
            return true;
        },
        1);

    m_slices.clear();
    const char* expected = first;
    for (Stretch& stretch : stretches) {
        if (stretch.start != expected) {
            cutStretch(stretch, expected, close); // the guess was not an element's start
        }
        if (stretch.broken) {
            return std::nullopt;
        }
        m_slices.insert(m_slices.end(), stretch.elements.begin(), stretch.elements.end());
        expected = stretch.next;
    }
    if (expected != close) {
        return std::nullopt;
    }
    return QByteArrayView(begin, vaultsEnd - begin);
}

// The cache from its parts; nothing when they do not decide it.
std::optional<Cache> CacheDecoder::decodeParts(QByteArrayView text)
{
    std::optional<QByteArrayView> vaultList;
    std::optional<QByteArrayView> itemList;
    QVarLengthArray<QByteArrayView, 4> others; // members that are read by nobody, but must be JSON
    // The items are cut in the pass that finds the document's members.
    const auto itemSlices = [&](QByteArrayView key) -> std::vector<QByteArrayView>* {
        if (key != "items") {
            return nullptr;
        }
        m_slices.clear();
        return &m_slices;
    };
    const auto member = [&](QByteArrayView key, QByteArrayView value) {
        if (!isPlainKey(key)) {
            return false;
        }
        // The last of a repeated key counts, as in the tree.
        std::optional<QByteArrayView>* const known
            = key == "vaults" ? &vaultList : (key == "items" ? &itemList : nullptr);
        if (known && *known) {
            others.append(**known);
        }
        if (known) {
            *known = value;
        } else {
            others.append(value);
        }
        return true;
    };
    if (const auto vaults = cutAsWritten(text)) {
        vaultList = *vaults;
    } else if (JsonSlices::forEachMember(text, member, itemSlices) != JsonSlices::Scan::done || !vaultList
        || !itemList) {
        return std::nullopt;
    }
    if (!others.isEmpty()) {
        simdjson::dom::parser parser = partParser(kMemberDepth);
        simdjson::dom::element value;
        for (const QByteArrayView other : others) {
            if (!parsePart(parser, other, value)) {
                return std::nullopt;
            }
        }
    }

    Cache cache;
    if (!readVaults(*vaultList, cache.vaults)) {
        return std::nullopt;
    }

    const bool plainItems
        = std::none_of(m_slices.begin(), m_slices.end(), [](QByteArrayView s) { return s.isEmpty(); });
    if (!plainItems || !makeItems(m_slices, cache.items)) {
        return std::nullopt;
    }
    return cache;
}

bool CacheDecoder::readVaults(QByteArrayView list, QList<CachedVault>& vaults)
{
    simdjson::dom::parser& parser = callerParser();
    const auto scan = JsonSlices::forEachElement(list, [&](QByteArrayView slice) {
        simdjson::dom::element value;
        auto vault = parsePart(parser, slice, value) ? vaultFrom(value) : std::nullopt;
        if (vault) {
            vaults.append(std::move(*vault));
        }
        return vault.has_value();
    });
    return scan == JsonSlices::Scan::done;
}

bool CacheDecoder::makeItems(const std::vector<QByteArrayView>& slices, QList<Item>& items)
{
    const auto count = qsizetype(slices.size());
    if (count == 0) {
        items.clear();
        return true;
    }
    // Room for the items, each made in its place by whichever thread makes it: filling the list
    // beforehand would first touch its megabytes on this thread alone.
    QArrayDataPointer<Item> room(QTypedArrayData<Item>::allocate(count));
    Item* const places = room.data();
    const QByteArrayView* const parts = slices.data();
    bool readable = false;
    if (count < m_inlineBelow || m_threads == 1) {
        readable = makeRange(callerParser(), parts, places, count, false);
    } else {
        readable = runJob(
            count, [parts, places](simdjson::dom::parser& parser, qsizetype start, qsizetype length, bool failed) {
                return makeRange(parser, parts + start, places + start, length, failed);
            });
    }
    room.size = count;
    items = QList<Item>(std::move(room));
    return readable;
}

bool CacheDecoder::runJob(
    qsizetype count, Job::Task task, qsizetype run, const std::function<void(const std::function<void()>& post)>& first)
{
    if (!m_workers) {
        m_workers = std::make_unique<Workers>(m_threads - 1);
    }
    const auto job = std::make_shared<Job>(count, m_threads, std::move(task), run);
    bool posted = false;
    if (first) {
        // Posted early even while workers still free a replaced list: each takes the job once it
        // runs out of items to free, and whatever no worker took is freed below.
        first([&] {
            if (!posted) {
                m_workers->post(job);
                posted = true;
            }
        });
    }
    if (!posted) {
        finishDiscarding();
        m_workers->post(job);
    }
    job->work(callerParser());
    job->waitUntilFinished();
    m_workers->forget();
    finishDiscarding();
    return !job->failed.load(std::memory_order_relaxed);
}

void CacheDecoder::discard(QList<Item>&& items)
{
    // Shared with someone else, or too few to share out: freed by the caller as ever.
    if (!items.isDetached() || items.size() < m_inlineBelow || m_threads == 1) {
        return;
    }
    finishDiscarding();
    if (!m_workers) {
        m_workers = std::make_unique<Workers>(m_threads - 1);
    }
    // The workers free the items while the caller goes on; the next job waits for them.
    const qsizetype count = items.size();
    Item* const places = items.data(); // a moved list keeps its places
    m_discarding = std::make_shared<Job>(count, m_threads,
        [places, list = std::move(items)](simdjson::dom::parser&, qsizetype start, qsizetype length, bool) {
            for (qsizetype i = start; i < start + length; ++i) {
                places[i] = Item(Item::Blank {});
            }
            return true;
        });
    m_workers->post(m_discarding);
}

bool CacheDecoder::share(qsizetype count, SharedTask task, qsizetype run)
{
    if (count < (run > 0 ? run + 1 : m_inlineBelow) || m_threads == 1) {
        return false;
    }
    finishDiscarding();
    if (!m_workers) {
        m_workers = std::make_unique<Workers>(m_threads - 1);
    }
    m_discarding = std::make_shared<Job>(
        count, m_threads,
        [task = std::move(task)](simdjson::dom::parser&, qsizetype start, qsizetype length, bool) {
            task(start, length);
            return true;
        },
        run);
    m_workers->post(m_discarding);
    return true;
}

void CacheDecoder::finishDiscarding()
{
    if (m_discarding) {
        // A later job posted over it may have left some of it to the caller.
        m_discarding->work(callerParser());
        m_discarding->waitUntilFinished();
        m_discarding.reset();
    }
}

// A text written from its start by another thread: how far it is written, and a way to wait for more.
class CacheDecoder::ArrivingText
{
public:
    explicit ArrivingText(QByteArrayView text)
        : m_begin(text.begin())
        , m_end(text.end())
    { }

    const char* begin() const { return m_begin; }
    const char* end() const { return m_end; }

    // The first `n` bytes are written.
    void arrived(qsizetype n)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ready.store(m_begin + n, std::memory_order_release);
        }
        m_more.notify_all();
    }

    // No more bytes will come.
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_more.notify_all();
    }

    // Where the written bytes end once the byte at `p` is written (or the whole text, for `p` at or
    // past its end); nullptr when it never will be.
    const char* waitPast(const char* p) const
    {
        const char* const wanted = std::min(p + 1, m_end);
        const char* ready = m_ready.load(std::memory_order_acquire);
        if (ready >= wanted) {
            return ready;
        }
        std::unique_lock lock(m_mutex);
        m_more.wait(lock, [&] { return m_stopped || m_ready.load(std::memory_order_acquire) >= wanted; });
        ready = m_ready.load(std::memory_order_acquire);
        return ready >= wanted ? ready : nullptr;
    }

    // Whether the bytes before `p` (at most the whole text) are written, once they are.
    bool waitUntil(const char* p) const { return p <= m_begin || waitPast(std::min(p, m_end) - 1) != nullptr; }

private:
    const char* const m_begin;
    const char* const m_end;
    std::atomic<const char*> m_ready {m_begin};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_more;
    bool m_stopped = false;
};

namespace {

// The lists of a document as the store writes it, found as its text arrives.
struct Head
{
    QByteArrayView vaults;
    const char* first = nullptr; // the first item's start
};

std::optional<Head> headArriving(const CacheDecoder::ArrivingText& text)
{
    const char* const begin = text.begin() + kHead.size();
    if (!text.waitUntil(begin) || !QByteArrayView(text.begin(), kHead.size()).startsWith(kHead)) {
        return std::nullopt;
    }
    const char* vaultsEnd = nullptr;
    for (const char* here = text.waitPast(begin); here; here = text.waitPast(here)) {
        vaultsEnd = JsonSlices::valueEnd(begin, here);
        if (vaultsEnd != here || here == text.end()) {
            break;
        }
        vaultsEnd = nullptr;
    }
    const char* const first = vaultsEnd ? vaultsEnd + kItems.size() : nullptr;
    if (!first || first >= text.end() - 2 || !text.waitUntil(first + 1)
        || !QByteArrayView(vaultsEnd, kItems.size()).startsWith(kItems) || *first != '{') {
        return std::nullopt;
    }
    return Head {QByteArrayView(begin, vaultsEnd - begin), first};
}

// Just after the first "},{" that lies in [from, close), or `close`; nullptr when the text stops.
const char* guessArriving(const char* from, const char* close, const CacheDecoder::ArrivingText& text)
{
    static constexpr QByteArrayView kBetween = "},{";
    for (const char* here = text.waitPast(from); here; here = text.waitPast(here)) {
        const char* const limit = std::min(here, close);
        if (limit - from >= kBetween.size()) {
            const qsizetype at = QByteArrayView(from, limit - from).indexOf(kBetween);
            if (at >= 0) {
                return from + at + 2;
            }
            from = limit - (kBetween.size() - 1);
        }
        if (limit == close) {
            return close;
        }
    }
    return nullptr;
}

// cutStretch over the bytes already written, waiting for more where it must; false when the text
// stops.
bool cutArriving(Stretch& stretch, const char* close, const CacheDecoder::ArrivingText& text)
{
    stretch.elements.clear();
    stretch.broken = false;
    const char* const stop = close + 1;
    const char* element = stretch.start;
    while (element < stretch.limit) {
        const char* end = nullptr;
        for (const char* here = text.waitPast(element); here; here = text.waitPast(here)) {
            const char* const limit = std::min(here, stop);
            end = JsonSlices::valueEnd(element, limit);
            if (end != limit || limit == stop) {
                break;
            }
            end = nullptr;
        }
        if (!end) {
            return false;
        }
        const char* trimmed = end;
        while (trimmed > element && JsonSlices::isSpace(trimmed[-1])) {
            --trimmed;
        }
        if (trimmed == element || (end != close && *end != ',')) {
            stretch.broken = true;
            return true;
        }
        stretch.elements.push_back(QByteArrayView(element, trimmed - element));
        if (end == close) {
            stretch.next = close;
            return true;
        }
        element = end + 1;
        for (const char* here = text.waitPast(element);; here = text.waitPast(here)) {
            if (!here) {
                return false;
            }
            const char* const limit = std::min(here, close);
            element = JsonSlices::detail::skipSpace(element, limit);
            if (element < limit || limit == close) {
                break;
            }
        }
    }
    stretch.next = element;
    return true;
}

// Makes the items of the stretch's elements into its own list.
void makeStretch(simdjson::dom::parser& parser, Stretch& stretch)
{
    const auto count = qsizetype(stretch.elements.size());
    QArrayDataPointer<Item> room(QTypedArrayData<Item>::allocate(count));
    stretch.made = count == 0 || makeRange(parser, stretch.elements.data(), room.data(), count, false);
    room.size = count;
    stretch.items = QList<Item>(std::move(room));
}

} // namespace

std::optional<Cache> CacheDecoder::decodeWhileUnsealing(
    QByteArrayView plain, const std::function<bool(const Arrived& arrived)>& unseal)
{
    const auto whole = [&] { return decodePadded(plain); };
    // While the workers still free a replaced list, they are busy: the unsealing hides that instead.
    const bool freeing = m_discarding && !m_discarding->isFinished();
    if (m_threads == 1 || plain.size() < kLeastBytes || freeing) {
        if (!unseal([](qsizetype) {})) {
            return std::nullopt;
        }
        return whole();
    }
    ArrivingText arriving(plain);
    bool verified = false;
    auto cache = decodeArriving(arriving, unseal, verified);
    if (!verified) {
        return std::nullopt;
    }
    return cache ? std::move(cache) : whole();
}

// The items are cut and made in stretches as in cutAsWritten, each stretch as soon as its bytes are
// written; the stretches are checked against each other once the whole text is verified, and a
// stretch whose guessed start was wrong is cut and made again. Nothing when the text is not as the
// store writes it (then the whole text is read as ever) or not verified.
std::optional<Cache> CacheDecoder::decodeArriving(
    ArrivingText& text, const std::function<bool(const Arrived& arrived)>& unseal, bool& verified)
{
    const char* const close = text.end() - 2;
    std::vector<Stretch> stretches(size_t(m_threads) * 4);
    const qsizetype share = (close - text.begin()) / qsizetype(stretches.size());
    Stretch* const parts = stretches.data();
    const auto used = qsizetype(stretches.size());
    const std::function<void()>& madeHook = m_stretchMade;
    const auto cutAndMake = [&](simdjson::dom::parser& parser, qsizetype k) {
        const auto head = headArriving(text);
        if (!head) {
            return false;
        }
        const auto guess = [&](qsizetype at) {
            return guessArriving(std::max(head->first, text.begin() + at * share), close, text);
        };
        Stretch& stretch = parts[k];
        stretch.start = k == 0 ? head->first : guess(k);
        stretch.limit = k + 1 < used ? guess(k + 1) : close;
        if (!stretch.start || !stretch.limit || !cutArriving(stretch, close, text)) {
            return false;
        }
        stretch.cut = true;
        // A part is parsed with a parser's padding after it.
        if (!stretch.broken && !stretch.elements.empty()
            && text.waitUntil(stretch.elements.back().end() + simdjson::SIMDJSON_PADDING)) {
            makeStretch(parser, stretch);
            if (madeHook) {
                madeHook();
            }
        }
        return true;
    };
    runJob(
        used,
        [&](simdjson::dom::parser& parser, qsizetype start, qsizetype length, bool) {
            bool done = true;
            for (qsizetype k = start; k < start + length; ++k) {
                done = cutAndMake(parser, k) && done;
            }
            return done;
        },
        1,
        [&](const std::function<void()>& post) {
            verified = unseal([&](qsizetype n) {
                text.arrived(n);
                post();
            });
            text.stop();
        });
    if (!verified) {
        return std::nullopt;
    }

    const auto head = headArriving(text);
    if (!head || close[0] != ']' || close[1] != '}' || head->first >= close) {
        return std::nullopt;
    }
    const char* expected = head->first;
    qsizetype count = 0;
    for (Stretch& stretch : stretches) {
        if (!stretch.cut || stretch.start != expected) {
            cutStretch(stretch, expected, close); // the guess was not an element's start
            stretch.start = expected;
            stretch.items.clear();
            stretch.made = stretch.elements.empty();
        }
        if (stretch.broken) {
            return std::nullopt;
        }
        if (!stretch.made && stretch.items.isEmpty()) {
            makeStretch(callerParser(), stretch);
        }
        if (!stretch.made) {
            return std::nullopt;
        }
        count += qsizetype(stretch.elements.size());
        expected = stretch.next;
    }
    if (expected != close) {
        return std::nullopt;
    }

    Cache cache;
    if (!readVaults(head->vaults, cache.vaults)) {
        return std::nullopt;
    }
    if (count == 0) {
        return cache;
    }
    // The stretches' items moved into one list, each stretch by whichever thread takes it.
    QArrayDataPointer<Item> room(QTypedArrayData<Item>::allocate(count));
    Item* const places = room.data();
    std::vector<qsizetype> offsets(stretches.size());
    for (size_t k = 1; k < stretches.size(); ++k) {
        offsets[k] = offsets[k - 1] + stretches[k - 1].items.size();
    }
    const qsizetype* const at = offsets.data();
    runJob(
        used,
        [parts, places, at](simdjson::dom::parser&, qsizetype start, qsizetype length, bool) {
            for (qsizetype k = start; k < start + length; ++k) {
                Item* const place = places + at[k];
                QList<Item>& items = parts[k].items;
                for (qsizetype i = 0; i < items.size(); ++i) {
                    new (place + i) Item(std::move(items[i]));
                }
                items = {};
            }
            return true;
        },
        1);
    room.size = count;
    cache.items = QList<Item>(std::move(room));
    return cache;
}
