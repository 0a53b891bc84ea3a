// Costs of the item list's search score, the item JSON coding and the strength score.
#include "BenchSupport.h"
#include "core/queries/ItemQueries.h"
#include "shared/JsonWriter.h"
#include "shared/items/Item.h"
#include "shared/items/ItemDom.h"
#include "shared/items/PasswordGenerator.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using bench::kItemCount;

// The common words and one more, for this list's own mix.
const char* const kItemWords[] = {"river", "stone", "은행", "maple", "ocean", "카드", "lemon", "piano", "candle",
    "forest", "silver", "rocket", "가족", "window", "pepper", "violet", "harbor", "falcon"};

QString words(std::mt19937& random, int count)
{
    return bench::words(random, count, kItemWords);
}

// Made on the first call and shared by all benchmarks here. The fixed seed gives the same words in
// each run, but the field and attachment ids are new each time. Adding or moving a words() call
// changes all words drawn after it.
const QList<Item>& items()
{
    static const QList<Item> list = [] {
        std::mt19937 random(2026);
        QList<Item> result;
        for (int i = 0; i < kItemCount; ++i) {
            Item item(words(random, 2));
            // Cycles through the first nine kinds, so item 10 has the same kind as item 1.
            // ItemKinds::all() must have at least nine.
            item.kind = ItemKinds::all()[i % 9];
            item.username = QStringLiteral("user%1@mail.test").arg(i);
            item.password = words(random, 3);
            item.urls = {QStringLiteral("www.site%1.test").arg(i), QStringLiteral("https://login.site%1.test/").arg(i)};
            item.notes = words(random, 12);
            item.tags = {words(random, 1)};
            item.extra = {Field {QUuid::createUuid(), words(random, 1), words(random, 2), false, std::nullopt},
                Field {QUuid::createUuid(), QStringLiteral("PIN"), QStringLiteral("1234"), true, i % 2 == 0}};
            if (i % 10 == 0) {
                item.attachments = {Attachment {QUuid::createUuid(), QStringLiteral("scan.pdf"), 123456}};
            }
            result.append(item);
        }
        return result;
    }();
    return list;
}

// Asks each item directly, without a Vault, so the result can be set beside storeSearch with the
// same query. Counting the matches gives the loop a result that the compiler has to keep.
void searchRank(benchmark::State& state, const QString& query)
{
    const QList<Item>& all = items();
    for (auto _ : state) {
        int matches = 0;
        for (const Item& item : all) {
            matches += item.searchRank(query).has_value() ? 1 : 0;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}

// The store's search: every item scored over folded texts kept beside it (made on the first run).
void storeSearch(benchmark::State& state, const QString& query)
{
    // Shared by the three store benchmarks. `layers` is declared first because the vault is built
    // on its platform, and statics are destroyed in reverse order, so it also outlives the vault.
    static bench::TempLayers layers;
    static Vault vault(layers.platform());
    // The initializer of a static runs once, so the vault is unlocked and then filled a single
    // time however many benchmarks use it.
    static bool unlocked = [] {
        vault.didUnlock();
        vault.setItems(items());
        return true;
    }();
    benchmark::DoNotOptimize(unlocked);
    benchmark::DoNotOptimize(vault.queries().searchRanks(query)); // folds once, outside the timing
    for (auto _ : state) {
        benchmark::DoNotOptimize(vault.queries().searchRanks(query));
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}

void BM_StoreSearchNoMatch(benchmark::State& state)
{
    // "zebra" occurs in none of the words or generated texts, so each item is searched to the end.
    storeSearch(state, QStringLiteral("zebra"));
}
void BM_StoreSearchTitleOrNotes(benchmark::State& state)
{
    // Of the words in the list, "can" occurs only in "candle", so whether an item matches by title
    // or by notes depends on where that word was drawn.
    storeSearch(state, QStringLiteral("can"));
}
void BM_StoreSearchHangul(benchmark::State& state)
{
    // The first syllable of "은행", so this is a partial match within a Hangul word.
    storeSearch(state, QStringLiteral("은"));
}

// A query found in no title goes through every host, tag, note and field: the slowest path.
void BM_SearchRankNoMatch(benchmark::State& state)
{
    searchRank(state, QStringLiteral("zebra"));
}
void BM_SearchRankTitleOrNotes(benchmark::State& state)
{
    searchRank(state, QStringLiteral("can"));
}

// The input of both decoding benchmarks, so they read the same bytes and their times can be
// compared.
QByteArray encodedItems()
{
    Json::Value array = Json::Value::array();
    for (const Item& item : items()) {
        array.push_back(item.toJson());
    }
    return Json::dump(array);
}

void BM_EncodeItems(benchmark::State& state)
{
    const QList<Item>& all = items();
    for (auto _ : state) {
        // Builds the full tree of all items before any text is written; BM_EncodeItemsStreamed
        // below writes the items straight into its writer.
        Json::Value array = Json::Value::array();
        for (const Item& item : all) {
            array.push_back(item.toJson());
        }
        benchmark::DoNotOptimize(Json::dump(array));
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}

void BM_EncodeItemsStreamed(benchmark::State& state)
{
    const QList<Item>& all = items();
    for (auto _ : state) {
        // A new writer in each pass, so setting it up and freeing it are part of the measured
        // time.
        JsonWriter out(8 << 20);
        out.beginArray();
        for (const Item& item : all) {
            item.writeJson(out);
        }
        out.endArray();
        benchmark::DoNotOptimize(out.bytes());
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}

void BM_DecodeItemsDocument(benchmark::State& state)
{
    QByteArray bytes = encodedItems();
    // simdjson may read past the end of the text. reserve() adds the room without changing size(),
    // so the byte count reported below stays that of the JSON.
    bytes.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    // One parser for all passes, so its buffers are reused after the first. A new parse
    // invalidates the elements of the one before, so the items have to be decoded within the same
    // pass.
    simdjson::dom::parser parser = ItemDom::makeParser();
    for (auto _ : state) {
        simdjson::dom::element root;
        if (ItemDom::parse(parser, bytes).get(root)) {
            state.SkipWithError("the items did not parse");
            return;
        }
        QList<Item> decoded;
        decoded.reserve(kItemCount);
        for (const simdjson::dom::element value : root.get_array()) {
            decoded.append(*ItemDom::item(value));
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_DecodeItems(benchmark::State& state)
{
    const QByteArray bytes = encodedItems();
    for (auto _ : state) {
        // The tree is built and freed inside the loop, so its cost counts along with the
        // conversion to items.
        const auto array = Json::parse(bytes);
        QList<Item> decoded;
        decoded.reserve(kItemCount);
        for (const Json::Value& value : *array) {
            decoded.append(*Item::fromJson(value));
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Mixed classes and Hangul so every step of the score runs; no weak pattern, so none ends early.
void BM_PasswordStrength(benchmark::State& state)
{
    // Ten UTF-16 units, so a length of 100 is ten copies. For a length such as 25 the loop stops
    // at 30 and truncate() cuts the text back.
    const QString unit = QStringLiteral("xK7!한글zQ9?");
    QString text;
    while (text.size() < state.range(0)) {
        text += unit;
    }
    text.truncate(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(passwordStrength(text));
    }
    // Gives the length to Complexity(), which fits the growth of the time over the registered
    // sizes.
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_SearchRankNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRankTitleOrNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSearchNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSearchTitleOrNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSearchHangul)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeItemsStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeItemsDocument)->Unit(benchmark::kMillisecond);
// Runs the lengths 100, 1,000, 10,000 and 100,000; the fit needs several sizes to tell linear
// growth from quadratic.
BENCHMARK(BM_PasswordStrength)->RangeMultiplier(10)->Range(100, 100'000)->Unit(benchmark::kMicrosecond)->Complexity();
