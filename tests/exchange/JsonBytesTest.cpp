// The streaming item writer and the document reader against the tree coding they replace: the same
// bytes out, the same items back, on generated items and on the items of a real export.
#include "ExchangeTools.h"
#include "core/disk/CacheDecoder.h"
#include "exchange/OnePasswordImporter.h"
#include "shared/JsonCoding.h"
#include "shared/items/ItemDom.h"
#include "support/TestFiles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sys/resource.h>

using namespace ExchangeTools;

namespace {

// The cache document read back as the store reads it at an unlock, on the caller's thread alone.
std::optional<Cache> decodeCache(const QByteArray& plain)
{
    return CacheDecoder(1).decode(plain);
}

// Text with everything a writer can get wrong: escapes, control characters, Hangul, emoji, lone
// surrogates, quotes and backslashes.
QString randomText(std::mt19937& random, int maxLength)
{
    static const char16_t kPieces[]
        = {u'a', u'Z', u'0', u' ', u'"', u'\\', u'/', u'\b', u'\f', u'\n', u'\r', u'\t', 0x01, 0x1F, 0x7F, 0x80, 0xE9,
            0x7FF, 0x800, 0xAC00, 0xD55C, 0xFFFD, 0xFEFF, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF};
    std::uniform_int_distribution<int> length(0, maxLength);
    std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) + 1);
    QString text;
    for (int n = length(random); n > 0; --n) {
        const size_t which = pick(random);
        if (which == std::size(kPieces)) {
            text += QString::fromUtf8("\U0001F511"); // a whole pair
        } else if (which == std::size(kPieces) + 1) {
            text += QStringLiteral("plain words ");
        } else {
            text += QChar(kPieces[which]);
        }
    }
    return text;
}

double randomSeconds(std::mt19937& random)
{
    static const double kEdges[] = {0.0, -0.0, 1.0, -1.0, 0.1, 1e-7, 1e15, 1e16, 1e17, 1e21, 1e22, 123456789.125,
        -978307200.0, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308, 0.30000000000000004,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    std::uniform_int_distribution<size_t> edge(0, std::size(kEdges) * 3);
    const size_t which = edge(random);
    if (which < std::size(kEdges)) {
        return kEdges[which];
    }
    std::uniform_real_distribution<double> seconds(-1e9, 1e10);
    return seconds(random);
}

Item randomItem(std::mt19937& random, int i)
{
    std::uniform_int_distribution<int> count(0, 3);
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<qint64> size(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    Item item(randomText(random, 12));
    item.kind = ItemKinds::all()[i % ItemKinds::all().size()];
    item.vaultID = randomText(random, 4);
    item.username = randomText(random, 8);
    item.password = randomText(random, 8);
    item.totp = coin(random) ? randomText(random, 5) : QString();
    item.notes = randomText(random, 40);
    for (int n = count(random); n > 0; --n) {
        item.urls.append(randomText(random, 6));
        item.tags.append(randomText(random, 3));
        item.passwordHistory.append(randomText(random, 3));
        item.apps.append(randomText(random, 3));
        const std::optional<bool> form = coin(random) ? std::optional(coin(random) == 1) : std::nullopt;
        item.extra.append({QUuid::createUuid(), randomText(random, 4), randomText(random, 6), coin(random) == 1, form});
        item.attachments.append({QUuid::createUuid(), randomText(random, 4), n == 1 ? size(random) : n});
    }
    if (coin(random)) {
        item.passkeys.append({randomText(random, 4), randomText(random, 4), QByteArray("\x00\x01handle", 8),
            QByteArray(16, '\xAB'), QByteArray(32, '\x7F'), Date {randomSeconds(random)}});
    }
    item.favorite = coin(random);
    item.archived = coin(random);
    item.trashed = coin(random);
    item.created = Date {randomSeconds(random)};
    item.modified = Date {randomSeconds(random)};
    return item;
}

QList<Item> generatedItems()
{
    std::mt19937 random(4242);
    QList<Item> items;
    for (int i = 0; i < 10'000; ++i) {
        items.append(randomItem(random, i));
    }
    return items;
}

QList<Item> exportItems()
{
    QList<Item> items;
    for (const auto& entry : OnePasswordImporter::parse1pux(readFile(kExport)).entries) {
        items.append(entry.item);
    }
    return items;
}

// The same bytes as the tree writer, and the same item back from the document reader as from the
// tree reader.
void expectSameCoding(const QList<Item>& items)
{
    simdjson::dom::parser parser = ItemDom::makeParser();
    int mismatches = 0;
    for (const Item& item : items) {
        const QByteArray tree = Json::dump(item.toJson());
        const QByteArray streamed = item.encoded();
        if (streamed != tree && ++mismatches < 5) {
            ADD_FAILURE() << "tree:     " << tree.toStdString() << "\nstreamed: " << streamed.toStdString();
        }
        simdjson::dom::element root;
        ASSERT_FALSE(ItemDom::parse(parser, tree).get(root)) << tree.toStdString();
        const auto fromTree = Item::fromJson(*Json::parse(tree));
        auto fromDocument = ItemDom::item(root);
        ASSERT_TRUE(fromTree && fromDocument);
        // A date written as null reads as the clock's time, which moved between the two reads.
        if (!std::isfinite(item.created.sinceReference)) {
            fromDocument->created = fromTree->created;
        }
        if (!std::isfinite(item.modified.sinceReference)) {
            fromDocument->modified = fromTree->modified;
        }
        if (!(*fromTree == *fromDocument) && ++mismatches < 5) {
            ADD_FAILURE() << "decoded differently: " << tree.toStdString();
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(JsonBytes, GeneratedItemsCodeAsTheTreeDid)
{
    expectSameCoding(generatedItems());
}

TEST(JsonBytes, ExportItemsCodeAsTheTreeDid)
{
    const QList<Item> items = exportItems();
    ASSERT_GE(items.size(), 9);
    expectSameCoding(items);
}

// Keys out of order, repeated, mistyped or missing: the document reader takes what the tree reader
// takes.
TEST(JsonBytes, UnusualItemDocumentsDecodeAsTheTreeDid)
{
    const char* const documents[] = {
        R"({"title":"a","title":"b","id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2})",
        R"({"title":"a","title":7,"created":1,"modified":2,"id":"01234567-89AB-CDEF-0123-456789ABCDEF"})",
        R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","modified":2,"created":1.5,"kind":"card","kind":"nonsense"})",
        R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2,"urls":["a",1],"tags":"x","extra":[{"id":"01234567-89ab-cdef-0123-456789abcdef","label":"l","value":"v","secret":false,"form":null}]})",
        R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2,"extra":[{"id":"01234567-89ab-cdef-0123-456789abcdef","label":"l","value":"v","secret":false,"form":1}]})",
        R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2,"attachments":[{"id":"01234567-89ab-cdef-0123-456789abcdef","name":"n","size":3.0}]})",
        R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2,"attachments":[{"id":"01234567-89ab-cdef-0123-456789abcdef","name":"n","size":3.5}]})",
        R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2,"attachments":[{"id":"01234567-89ab-cdef-0123-456789abcdef","name":"n","size":18446744073709551615}]})",
        R"({"created":1,"modified":2,"id":"00000000-0000-0000-0000-000000000000","favorite":true,"trashed":1})",
        R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2,"passkeys":[{"rpID":"r","userName":"u","userHandle":"AA==","credentialID":"AAE=","privateKey":"","created":5}]})",
        R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2,"passkeys":[{"rpID":"r","userName":"u","userHandle":"AA=","credentialID":"AAE=","privateKey":"","created":5}]})",
    };
    simdjson::dom::parser parser = ItemDom::makeParser();
    for (const char* document : documents) {
        const QByteArray bytes(document);
        simdjson::dom::element root;
        ASSERT_FALSE(ItemDom::parse(parser, bytes).get(root)) << document;
        EXPECT_EQ(ItemDom::item(root), Item::fromJson(*Json::parse(bytes))) << document;
    }
}

// Ids that are not the canonical 36 characters and kinds that name no kind: the document reader
// refuses and defaults what the tree reader does. A refused field or attachment id empties its
// list, so the ids are compared there (a refused item id is replaced by a random one).
TEST(JsonBytes, UnusualIdsAndKindsDecodeAsTheTreeDid)
{
    const char* const ids[] = {"0123456789ab-cdef-0123-456789abcdef0", "01234567-89ab-cdef-0123-456789abcdeg",
        "01234567-89ab-cdef-0123-456789abcde/",
        "01234567-89ab-cdef-0123-456789abcde:", "g1234567-89ab-cdef-0123-456789abcdef",
        "01234567-89ab-cdef-0123-456789abcdeG", "01234567-89ab-cdef-0123-456789abcd@F",
        "01234567+89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdef ",
        "{01234567-89ab-cdef-0123-456789abcde}", "01234567-89ab-cdef-0123-456789abcde",
        "01234567-89ab-cdef-0123-456789abcd\u00e9", "FFFFFFFF-FFFF-FFFF-ffff-ffffffffffff",
        "00000000-0000-0000-0000-000000000000"};
    const char* const kinds[] = {R"("card")", R"("Card")", R"(" card")", R"("")", R"("document")", "7", "null"};
    simdjson::dom::parser parser = ItemDom::makeParser();
    const auto expectSame = [&](const QByteArray& bytes) {
        simdjson::dom::element root;
        ASSERT_FALSE(ItemDom::parse(parser, bytes).get(root)) << bytes.toStdString();
        EXPECT_EQ(ItemDom::item(root), Item::fromJson(*Json::parse(bytes))) << bytes.toStdString();
    };
    const QByteArray head = R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","created":1,"modified":2,)";
    for (const char* id : ids) {
        expectSame(head + R"("extra":[{"id":")" + id + R"(","label":"l","value":"v","secret":false}]})");
        expectSame(head + R"("attachments":[{"id":")" + id + R"(","name":"n","size":3}]})");
    }
    for (const char* kind : kinds) {
        expectSame(head + R"("kind":)" + kind + "}");
    }
}

TEST(JsonBytes, CacheDocumentCodesAsTheTreeDid)
{
    const QList<Item> items = exportItems();
    Cache cache {{{QStringLiteral("가람 \"집\""), QStringLiteral("zone-1"), QStringLiteral("o"), false},
                     {QStringLiteral("공용"), QStringLiteral("zone-2"), QStringLiteral("o2"), true}},
        items};
    const QByteArray tree = Json::dump(cache.toJson());
    QByteArray padded = tree;
    padded.reserve(tree.size() + 64);
    EXPECT_EQ(decodeCache(padded), cache);
    EXPECT_EQ(decodeCache(tree), cache); // without room for padding, copied once
    EXPECT_EQ(decodeCache(QByteArray("{\"vaults\":[],\"items\":[1]}")), std::nullopt);
    EXPECT_EQ(decodeCache(QByteArray("{\"vaults\":[{\"name\":1}],\"items\":[]}")), std::nullopt);
    // An integer beyond 64 bits: the document reader leaves it to the tree reader, which takes it.
    const auto big = decodeCache(QByteArray("{\"vaults\":[],\"items\":[{\"created\":100000000000000000000}]}"));
    ASSERT_TRUE(big.has_value());
    ASSERT_EQ(big->items.size(), 1);
    EXPECT_EQ(big->items[0].created.sinceReference, 1e20);
}

// The cache document the store writes, at once or handed on in parts to be sealed as it goes, is
// byte for byte the tree's.
TEST(JsonBytes, CacheDocumentWrittenAtOnceOrInPartsIsTheTreesBytes)
{
    const QList<Item> items = exportItems();
    const QList<VaultInfo> vaults {{QStringLiteral("가람 \"집\""), {QStringLiteral("zone-1"), QStringLiteral("o")}},
        {QStringLiteral("공용"), {QStringLiteral("zone-2"), QStringLiteral("o2")}, true}};
    for (const qsizetype vaultCount : {0, 1, 2}) {
        for (const qsizetype itemCount : {qsizetype(0), qsizetype(1), items.size()}) {
            Cache cache;
            QList<QByteArray> encoded;
            for (const VaultInfo& vault : vaults.first(vaultCount)) {
                cache.vaults.append({vault.name, vault.zoneID.zoneName, vault.zoneID.ownerName, vault.shared});
            }
            for (const Item& item : items.first(itemCount)) {
                cache.items.append(item);
                encoded.append(item.encoded());
            }
            const QByteArray tree = Json::dump(cache.toJson());
            EXPECT_EQ(cacheDocument(vaults.first(vaultCount), encoded), tree) << vaultCount << " " << itemCount;
            // A kept buffer with old bytes in it.
            EXPECT_EQ(cacheDocument(vaults.first(vaultCount), encoded, QByteArray(10'000, 'x')), tree);
            QByteArray joined;
            cacheDocumentParts(vaults.first(vaultCount), encoded, [&](QByteArrayView part) { joined.append(part); });
            EXPECT_EQ(joined, tree) << vaultCount << " " << itemCount;
        }
    }
}

QByteArray nested(qsizetype depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(JsonBytes, NestingPastTheLimitIsRefusedByEveryReader)
{
    EXPECT_TRUE(Json::parse(nested(Json::kMaxDepth)).has_value());
    EXPECT_FALSE(Json::parse(nested(Json::kMaxDepth + 1)).has_value());
    EXPECT_FALSE(Json::parse("[\"" + QByteArray(600, '[') + "\"]" + nested(Json::kMaxDepth + 1)).has_value());
    EXPECT_TRUE(Json::parse("[\"" + QByteArray(600, '[') + "\\\"\"]").has_value()); // brackets in a string

    const QByteArray deepCache = "{\"vaults\":[],\"items\":" + nested(10'000) + "}";
    EXPECT_EQ(decodeCache(deepCache), std::nullopt);
}

TEST(JsonBytes, DeepExportDataIsRefusedWithLittleMemory)
{
    const QByteArray body = nested(10'000'000);
    const QList<HandEntry> archives[] = {
        {HandEntry(QByteArray("export.data"), body)},
        {HandEntry(QByteArray("export.data"), 8, deflateRaw(body), quint32(body.size()))},
    };
    // Brackets deflate past the ratio limit; with it lifted the depth rule is what refuses them.
    OnePasswordImporter::Limits limits;
    limits.zip.ratio = 2000;
    for (const auto& entries : archives) {
        const QByteArray archive = handZip(entries);
        const long before = peakKiB();
        EXPECT_THROW(OnePasswordImporter::parse1pux(archive, MiniZip::kOutputLimit, limits),
            OnePasswordImporter::ExportDataError);
        // The tree reader alone took about 56 bytes a level.
        EXPECT_LT(peakKiB() - before, 100 * 1024);
    }
}

} // namespace
