#include "core/disk/CacheDecoder.h"

#include "platform/secrets/Crypto.h"
#include "shared/items/ItemDom.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Texts that a scan by brackets and strings could cut wrongly, or that look like the start of an
// item to the guesses of a cut on several threads.
const QString kAwkward[] = {QStringLiteral("],[{\"a\":1}]"), QStringLiteral("\"quoted\", {}"),
    QStringLiteral("back\\slash\\"), QStringLiteral("\\\"], \\\\\""), QStringLiteral("}}}]]],,,"),
    QStringLiteral("메모 😀 \n\t"), QStringLiteral("}},{\"id\":\"x\"},{"), QString()};

QList<Item> someItems(int count)
{
    QList<Item> items;
    for (int i = 0; i < count; ++i) {
        Item item(QStringLiteral("항목 %1 ").arg(i) + kAwkward[i % std::size(kAwkward)]);
        item.vaultID = QStringLiteral("p|o|vault-%1").arg(i % 3);
        item.username = kAwkward[(i + 1) % std::size(kAwkward)];
        item.password = QStringLiteral("비밀\"%1\\").arg(i);
        item.urls = {QStringLiteral("https://site%1.test/[x]").arg(i), kAwkward[(i + 2) % std::size(kAwkward)]};
        item.notes = QString(i % 200, u'{');
        item.tags = {QStringLiteral("여행"), kAwkward[(i + 3) % std::size(kAwkward)]};
        // Objects in a list inside an item: "},{" between them, as between items.
        for (int f = 0; f <= i % 3; ++f) {
            item.extra.append(
                Field {QUuid::createUuid(), QStringLiteral("핀]"), QString::number(i + f), f % 2 == 0, std::nullopt});
        }
        items.append(item);
    }
    return items;
}

Cache someCache(int count)
{
    return {{{QStringLiteral("가람 \"집\""), QStringLiteral("zone-1"), QStringLiteral("o"), false},
                {QStringLiteral("공용]"), QStringLiteral("zone-2"), QStringLiteral("o2"), true}},
        someItems(count)};
}

// With room for the parser's padding after the text, as an open leaves it.
QByteArray padded(const QByteArray& text)
{
    QByteArray bytes = text;
    bytes.reserve(text.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    return bytes;
}

// What the tree reader makes of a document: the answer every decode must give.
std::optional<Cache> treeAnswer(const QByteArray& document)
{
    const auto json = Json::parse(document);
    return json ? Cache::fromJson(*json) : std::nullopt;
}

constexpr qsizetype kInlineBelow = 64;

// Around the count below which items are made on the caller's thread.
TEST(CacheDecoder, TheSameItemsInlineAndOnWorkers)
{
    CacheDecoder inlineOnly(1);
    CacheDecoder parallel(4, kInlineBelow);
    for (const int count : {0, 1, 2, 63, 64, 65, 200, 1'000}) {
        const Cache cache = someCache(count);
        const QByteArray document = padded(Json::dump(cache.toJson()));
        EXPECT_EQ(inlineOnly.decode(document), cache) << count;
        EXPECT_EQ(parallel.decode(document), cache) << count;
        EXPECT_EQ(parallel.runningWorkers(), count >= kInlineBelow ? 3 : 0) << count;
    }
    // Without room for the padding: copied once, the same answer.
    const Cache cache = someCache(100);
    QByteArray unpadded = Json::dump(cache.toJson());
    unpadded.squeeze();
    EXPECT_EQ(parallel.decode(unpadded), cache);
}

// One unreadable item anywhere spoils the whole cache, whichever thread met it; an integer beyond
// 64 bits is left to the tree reader, which takes it.
TEST(CacheDecoder, ADamagedItemAnywhereGivesTheTreeAnswer)
{
    const QList<Item> items = someItems(300);
    const QByteArray head = Json::dump(Cache {{}, {}}.toJson()).chopped(2); // up to "items":[
    const struct
    {
        const char* name;
        QByteArray item;
    } damages[] = {
        {"not an object", "1"},
        {"not JSON", R"({"id":})"},
        {"unclosed string", R"({"title":"a})"},
        {"bracket of the other kind", R"({"title":"a"])"},
        {"invalid UTF-8", "{\"title\":\"\xc3\x28\"}"},
        {"too deep", "{\"a\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}"},
        {"integer beyond 64 bits",
            R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":100000000000000000000,"modified":2})"},
    };
    CacheDecoder parallel(4, kInlineBelow);
    CacheDecoder inlineOnly(1);
    for (const auto& damage : damages) {
        for (const qsizetype at : {qsizetype(0), qsizetype(150), items.size() - 1}) {
            QByteArray document = head;
            for (qsizetype i = 0; i < items.size(); ++i) {
                document += (i > 0 ? "," : "") + (i == at ? damage.item : items[i].encoded());
            }
            document += "]}";
            const auto expected = treeAnswer(document);
            EXPECT_EQ(parallel.decode(padded(document)), expected) << damage.name << " at " << at;
            EXPECT_EQ(inlineOnly.decode(padded(document)), expected) << damage.name << " at " << at;
        }
    }
}

// Documents the cut reads differently from the whole or refuses to cut.
QList<QByteArray> unusualDocuments()
{
    const QByteArray item = someItems(1).first().encoded();
    const QByteArray vault = R"({"name":"n","zone":"z","owner":"o","shared":true})";
    const QByteArray documents[] = {
        R"({"vaults":[],"items":[]})",
        " \n{ \"items\" : [ " + item + " , " + item + " ] , \"vaults\" : [ " + vault + " ] } \n",
        R"({"vaults":[],"items":[1],"items":[)" + item + "]}", // the last of a repeated key counts
        R"({"vaults":[],"items":[)" + item + R"(],"items":[1]})",
        R"({"vaults":[],"items":[)" + item + R"(],"items":[}]})", // a repeated key must still be JSON
        R"({"vaults":[],"later":{"a":[1,"]"]},"items":[)" + item + "]}", // other members are JSON
        R"({"vaults":[],"later":{"a":[1,},"items":[)" + item + "]}",
        R"({"vaults":[],"\u0069tems":[1],"items":[)" + item + "]}", // the same key, written otherwise
        R"({"vaults":[],"items":[)" + item + R"(],"\u0069tems":[1]})",
        "\xef\xbb\xbf{\"vaults\":[],\"items\":[" + item + "]}", // a byte order mark
        R"({"vaults":[)" + vault + R"(,1],"items":[]})",
        R"({"vaults":[],"items":{}})",
        R"({"vaults":[],"items":[)" + item + "]",
        R"({"vaults":[],"items":[)" + item + "]}]",
        R"({"vaults":[],"items":[)" + item + "]} x",
        R"({"vaults":[],"items":[)" + item + "}}",
        R"([{"vaults":[],"items":[]}])",
        R"({"vaults":[],"items":[]})" + QByteArray(1, '\0'),
    };
    return QList<QByteArray>(std::begin(documents), std::end(documents));
}

// The answer to an unusual document stays the tree's.
TEST(CacheDecoder, UnusualDocumentsGiveTheTreeAnswer)
{
    CacheDecoder parallel(4, 1);
    for (const QByteArray& document : unusualDocuments()) {
        EXPECT_EQ(parallel.decode(padded(document)), treeAnswer(document)) << document.toStdString();
    }
}

// An item parsed alone sits two levels below the document: at the depth limit the answer is the
// one of the whole document in one parser.
TEST(CacheDecoder, NestingAtTheDepthLimitGivesTheWholeDocumentsAnswer)
{
    const QByteArray head
        = R"({"vaults":[],"items":[{"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2},)";
    CacheDecoder parallel(4, 1);
    int refused = 0;
    for (qsizetype levels = ItemDom::kMaxDepth - 6; levels <= qsizetype(ItemDom::kMaxDepth); ++levels) {
        const QByteArray document = head
            + R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2,"a":)" + QByteArray(levels, '[')
            + QByteArray(levels, ']') + "}]}";
        simdjson::dom::parser whole = ItemDom::makeParser();
        simdjson::dom::element root;
        const auto error = ItemDom::parse(whole, padded(document)).get(root);
        refused += error == simdjson::DEPTH_ERROR;
        const auto expected = error == simdjson::DEPTH_ERROR ? std::nullopt : treeAnswer(document);
        EXPECT_EQ(parallel.decode(padded(document)), expected) << levels;
    }
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 7);
}

TEST(CacheDecoder, ReleaseStopsTheWorkersAndDropsTheParsers)
{
    const Cache cache = someCache(500);
    const QByteArray document = padded(Json::dump(cache.toJson()));
    CacheDecoder decoder(3, kInlineBelow);
    EXPECT_EQ(decoder.runningWorkers(), 0); // started by the first large decode
    ASSERT_EQ(decoder.decode(document), cache);
    EXPECT_EQ(decoder.runningWorkers(), 2);
    EXPECT_GT(decoder.parserCapacity(), 0u);

    // The workers are asleep between decodes: release wakes, stops and joins them.
    decoder.release();
    EXPECT_EQ(decoder.runningWorkers(), 0);
    EXPECT_EQ(decoder.parserCapacity(), 0u);
    EXPECT_EQ(decoder.decode(document), cache);
    EXPECT_EQ(decoder.runningWorkers(), 2);
}

// The list a decode replaced is freed on the workers; a list someone else still holds is not
// touched, and neither are items copied out of it.
TEST(CacheDecoder, DiscardingFreesOnlyWhatNobodyElseHolds)
{
    const Cache cache = someCache(300);
    const QByteArray document = padded(Json::dump(cache.toJson()));
    CacheDecoder decoder(3, kInlineBelow);
    auto first = decoder.decode(document);
    ASSERT_TRUE(first.has_value());
    const Item kept = first->items[123];
    decoder.discard(std::move(first->items));
    EXPECT_EQ(decoder.decode(document), cache); // waits for the freeing first
    EXPECT_EQ(kept, cache.items[123]);

    auto second = decoder.decode(document);
    const QList<Item> shared = second->items;
    decoder.discard(std::move(second->items));
    decoder.release();
    EXPECT_EQ(shared, cache.items);
}

// Work shared out in runs of a given size does every place once, in runs of that size, also
// while the workers still free a replaced list; a single run or a single thread is left to the
// caller, running nothing.
TEST(CacheDecoder, WorkSharedInRunsDoesEveryPlaceOnce)
{
    struct Case
    {
        int threads;
        qsizetype count;
        bool freeing;
        bool shared;
    };
    for (const Case& c : {Case {1, 5'000, false, false}, Case {3, 0, false, false}, Case {3, 16, false, false},
             Case {3, 17, false, true}, Case {3, 5'000, false, true}, Case {3, 5'000, true, true}}) {
        CacheDecoder decoder(c.threads, kInlineBelow);
        if (c.freeing) {
            auto opened = decoder.decode(padded(Json::dump(someCache(300).toJson())));
            ASSERT_TRUE(opened.has_value());
            decoder.discard(std::move(opened->items));
        }
        std::vector<std::atomic<int>> done(size_t(c.count));
        std::atomic<bool> longerRun = false;
        const bool shared = decoder.share(
            c.count,
            [&](qsizetype start, qsizetype length) {
                longerRun = longerRun || length > 16;
                for (qsizetype i = start; i < start + length; ++i) {
                    done[size_t(i)].fetch_add(1);
                }
            },
            16);
        decoder.finishShared();
        EXPECT_EQ(shared, c.shared) << c.threads << " threads, " << c.count << " places";
        const int expected = c.shared ? 1 : 0;
        EXPECT_TRUE(
            std::all_of(done.begin(), done.end(), [&](const std::atomic<int>& n) { return n.load() == expected; }))
            << c.threads << " threads, " << c.count << " places";
        EXPECT_FALSE(longerRun);
    }
}

// A document large enough to be read while it is still being unsealed.
QByteArray largeDocument(const Cache& cache)
{
    QByteArray document = Json::dump(cache.toJson());
    EXPECT_GE(document.size(), 256 * 1024);
    return document;
}

// Room for `document` and the parser's padding, as an open makes it before unsealing.
QByteArray roomFor(const QByteArray& document)
{
    QByteArray room;
    room.reserve(document.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    room.resize(document.size());
    return room;
}

// Written in pieces of any size (a few bytes too), the text reads as the whole text does,
// the damaged item and the unusual document as well.
TEST(CacheDecoder, ReadWhileArrivingAsWhenWhole)
{
    const Cache cache = someCache(1'200);
    const QByteArray good = largeDocument(cache);
    QByteArray damaged = good;
    const qsizetype middle = damaged.indexOf("},{", damaged.size() / 2);
    ASSERT_GT(middle, 0);
    damaged.insert(middle + 2, "1,");
    const QByteArray spaced = " " + good + " ";
    CacheDecoder decoder(4, kInlineBelow);
    for (const QByteArray& document : {good, damaged, spaced}) {
        const auto expected = treeAnswer(document);
        for (const qsizetype piece : {qsizetype(5), qsizetype(4'093), qsizetype(256 * 1024), document.size()}) {
            QByteArray plain = roomFor(document);
            char* const out = plain.data();
            const auto answer = decoder.decodeWhileUnsealing(plain, [&](const CacheDecoder::Arrived& arrived) {
                for (qsizetype done = 0; done < document.size(); done += piece) {
                    const qsizetype length = std::min(piece, document.size() - done);
                    std::memcpy(out + done, document.constData() + done, size_t(length));
                    arrived(done + length);
                }
                return true;
            });
            EXPECT_EQ(answer, expected) << piece;
        }
    }
    EXPECT_EQ(decoder.runningWorkers(), 3);
}

// Unsealed in place inside a larger buffer, as an open does it over the box it read, the text reads
// as on its own, whatever bytes stand before it and in the padding after it: every unusual
// document, and large ones as saved, spaced and damaged.
TEST(CacheDecoder, ReadInPlaceAsOnItsOwnWhateverSurroundsIt)
{
    const Cache cache = someCache(1'200);
    const QByteArray good = largeDocument(cache);
    QByteArray damaged = good;
    damaged.insert(damaged.indexOf("},{", damaged.size() / 2) + 2, "1,");
    QList<QByteArray> documents = unusualDocuments();
    documents << good << damaged << " " + good + " ";
    const qsizetype before = 12;
    const auto padding = qsizetype(simdjson::SIMDJSON_PADDING);
    CacheDecoder decoder(4, kInlineBelow);
    for (const QByteArray& document : documents) {
        for (const char filler : {'\0', '"', '}', '\\'}) {
            QByteArray box(before + document.size() + 16 + padding, filler);
            char* const text = box.data() + before;
            const auto answer = decoder.decodeWhileUnsealing(
                QByteArrayView(text, document.size()), [&](const CacheDecoder::Arrived& arrived) {
                    std::memcpy(text, document.constData(), size_t(document.size()));
                    arrived(document.size());
                    return true;
                });
            EXPECT_EQ(answer, treeAnswer(document)) << document.left(80).toStdString() << " filler " << filler;
        }
    }
}

// Told it does not verify after the last piece, the decoder answers nothing, though items were
// already made: the unsealing is held until a stretch was made. A box sealed under another nonce or
// key reads as noise: nothing either. The decoder reads the next text as ever.
TEST(CacheDecoder, NothingUnlessTheTextVerifies)
{
    const Cache cache = someCache(1'200);
    const QByteArray document = largeDocument(cache);
    const QByteArray key = Crypto::randomBytes(32);
    const QByteArray box = *Crypto::sealGcm(key, document);
    CacheDecoder decoder(4, kInlineBelow);
    std::mutex mutex;
    std::condition_variable madeOne;
    bool made = false;
    decoder.setStretchMadeHook([&] {
        {
            const std::lock_guard lock(mutex);
            made = true;
        }
        madeOne.notify_all();
    });
    const auto open = [&](const QByteArray& withKey, const QByteArray& sealed, bool holdUntilMade) {
        made = false;
        QByteArray plain = roomFor(document);
        char* const out = plain.data();
        return decoder.decodeWhileUnsealing(plain, [&](const CacheDecoder::Arrived& arrived) {
            return Crypto::openGcmInPieces(withKey, sealed, out, 64 * 1024, [&](qsizetype n) {
                arrived(n);
                if (holdUntilMade && n == document.size()) {
                    std::unique_lock lock(mutex);
                    madeOne.wait(lock, [&] { return made; });
                }
            });
        });
    };
    ASSERT_EQ(open(key, box, true), cache);
    EXPECT_TRUE(made);

    const auto flipped = [&](qsizetype at) {
        QByteArray bad = box;
        bad[at] = char(bad[at] ^ 0x01);
        return bad;
    };
    EXPECT_EQ(open(key, flipped(box.size() / 2), true), std::nullopt);
    EXPECT_EQ(open(key, flipped(box.size() - 1), true), std::nullopt);
    EXPECT_EQ(open(key, flipped(0), false), std::nullopt);
    EXPECT_EQ(open(Crypto::randomBytes(32), box, false), std::nullopt);
    EXPECT_EQ(open(key, box, false), cache);
}

} // namespace
