// The importer reads export.data through simdjson; the plain tree reader it replaced is kept in
// OnePuxTreeReader.cpp. For every file both must give the same summary, or the same error.
#include "ExchangeTools.h"
#include "OnePuxTreeReader.h"
#include "exchange/OnePasswordImporter.h"
#include "support/MissingPeer.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

using namespace ExchangeTools;
using OnePasswordImporter::Limits;
using OnePasswordImporter::Summary;

namespace {

// A summary, or the error that stopped the read, in one comparable value.
struct Outcome
{
    // Set when the read returned, and empty when it threw.
    std::optional<Summary> summary;
    // Stays empty after a successful read, so two successes compare by their summaries alone.
    QString error;

    // Compares both members. Two failures therefore match only if their whole error text is the
    // same, and a success never equals a failure.
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// GoogleTest finds this through the namespace of Outcome and calls it when EXPECT_EQ fails, so the
// message shows readable entries instead of raw bytes.
void PrintTo(const Outcome& outcome, std::ostream* out)
{
    // A failed outcome has no summary to dereference, so it must return before the lines below.
    if (!outcome.summary) {
        *out << "error " << outcome.error.toStdString();
        return;
    }
    *out << outcome.summary->entries.size() << " entries, " << outcome.summary->files.size() << " files, "
         << outcome.summary->missingFiles << " missing:";
    // Each entry is written whole as JSON, so the differing field can be found. Files appear above
    // by count only, which means two outcomes that differ just in a file print alike.
    for (const auto& entry : outcome.summary->entries) {
        *out << "\n  [" << entry.vault.toStdString() << "] " << Json::dump(entry.item.toJson()).toStdString();
    }
}

// Fresh ids and "now" differ between two reads of one file: both become blank.
Summary comparable(Summary summary, const Date& before, const Date& after)
{
    // Blanks a date only if it lies inside the read's own time window, both ends included, since a
    // quick read may start and end on the same tick. A date taken from the document, such as
    // 1663642010 (September 2022), falls outside the window and is still compared.
    const auto settle = [&](Date& date) {
        if (date >= before && date <= after) {
            date = Date {};
        }
    };
    for (auto& entry : summary.entries) {
        Item& item = entry.item;
        // Blanking the ids also hides which item an attachment belongs to. The test of the large
        // export checks those links separately.
        item.id = QUuid();
        settle(item.created);
        settle(item.modified);
        for (Field& field : item.extra) {
            field.id = QUuid();
        }
        for (Attachment& attachment : item.attachments) {
            attachment.id = QUuid();
        }
    }
    // These are the summary's own references to items and attachments. They carry the fresh ids as
    // well, so leaving them would make every pair of reads differ.
    for (auto& file : summary.files) {
        file.itemID = QUuid();
        file.attachment.id = QUuid();
    }
    return summary;
}

// Runs one read and turns either ending, a value or an exception, into an Outcome. Each call
// measures its own time window, so the two readers may run at different moments and still compare
// equal.
Outcome outcomeOf(const std::function<Summary()>& read)
{
    // Must be taken before the read. A date stamped during the read would otherwise lie before the
    // window and survive as a false difference.
    const Date before = Date::now();
    try {
        Summary summary = read();
        // The closing time is taken once the read has finished, so the window covers every "now"
        // the reader used.
        return {comparable(std::move(summary), before, Date::now()), {}};
    } catch (const QltError& error) {
        // Domain, code and message all go into the text, so readers that fail for different
        // reasons do not count as agreeing.
        return {std::nullopt,
            QStringLiteral("%1 %2 %3").arg(error.errorDomain()).arg(error.errorCode()).arg(error.message())};
    } catch (const std::exception& error) {
        // An exception of another kind becomes an outcome too, so it does not end the test. The
        // prefix keeps it apart from a QltError.
        return {std::nullopt, QStringLiteral("unexpected %1").arg(error.what())};
    }
}

// Gives the same archive and the same limits to both readers. It checks agreement only: two equal
// errors pass, whether or not the document should have been readable. EXPECT_EQ lets the calling
// loops go on after a mismatch, and the name tells which case failed.
void expectSameOutcome(const QByteArray& archive, const std::string& name, qint64 outputLimit = MiniZip::kOutputLimit,
    const Limits& limits = {})
{
    const Outcome fast = outcomeOf([&] { return OnePasswordImporter::parse1pux(archive, outputLimit, limits); });
    const Outcome plain = outcomeOf([&] { return OnePuxTreeReader::parse1pux(archive, outputLimit, limits); });
    EXPECT_EQ(fast, plain) << name;
}

QByteArray archiveOf(const QByteArray& exportData, QList<HandEntry> files = {})
{
    // The list was passed by value, so prepending leaves the caller's files alone. It puts
    // export.data ahead of the attachments in the archive.
    files.prepend(HandEntry("export.data", exportData));
    return handZip(files);
}

// One vault of the given items, as export.data text.
QByteArray documentOf(const QByteArray& items)
{
    // The text goes in unchecked, so it may hold several items separated by commas, or broken
    // JSON. It sits six levels deep: root, accounts, account, vaults, vault, items. An item's
    // braces are level 7 and its details level 8, so 504 more arrays inside details reach level
    // 512 and 505 reach 513.
    return R"({"accounts":[{"attrs":{"name":"a"},"vaults":[{"attrs":{"name":"Private"},"items":[)" + items + "]}]}]}";
}

// Wraps the number 1 in the given number of levels. A depth of 2 gives [[1]] for arrays and
// {"k":{"k":1}} for objects, as an object needs a key before each inner value.
QByteArray nested(int depth, char open, char close)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i) {
        text += open == '{' ? QByteArray("{\"k\":") : QByteArray(1, open);
    }
    text += "1";
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// Switches the default locale for one scope and puts the old one back, even when an assertion
// leaves the test early. Otherwise the change would leak into later tests in the same process.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }

private:
    // A default-constructed QLocale copies the current default. Members are initialized before the
    // constructor's body runs, so this holds the locale from before setDefault.
    QLocale m_saved;
};

} // namespace

TEST(OnePuxReadersAgree, OnTheRealExportAndDamagedCopiesOfIt)
{
    if (!QFileInfo::exists(kExport)) {
        QLT_SKIP_OR_FAIL_IN_CI() << kExport.toStdString() << " is absent: real exports come from ../shared/testdata";
    }
    const QByteArray bytes = readFile(kExport);
    // The damage rounds below take a remainder by the size, which must not be zero.
    ASSERT_FALSE(bytes.isEmpty());
    // Reads under two default locales, so that any text depending on the locale is compared in
    // both. The guard restores the earlier locale at the end of each pass.
    for (const QLocale& locale : {QLocale(QLocale::Korean, QLocale::SouthKorea), QLocale(QLocale::English)}) {
        const DefaultLocale guard(locale);
        expectSameOutcome(bytes, "the real export");
    }
    // Small output limits stop the read at export.data or at one of the attachments.
    for (const qint64 limit : {qint64(0), qint64(5000), qint64(20000), qint64(60000)}) {
        expectSameOutcome(bytes, "output limit " + std::to_string(limit), limit);
    }
    // A fixed seed makes every run damage the same bytes, so the round number in a failure is
    // enough to repeat it.
    quint32 seed = 7;
    // A linear congruential generator that relies on unsigned wrap-around at 32 bits. Its low bits
    // repeat after short cycles, so they are shifted out and 24 bits remain. From seed 7 the state
    // becomes 1025555898 and the first result is 4006077.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Damage anywhere: in export.data's bytes too, which both readers then parse.
    for (int round = 0; round < 300; ++round) {
        // Every round starts from the intact export, so damage does not add up from one round to
        // the next.
        QByteArray damaged = bytes;
        // Changes one to three bytes. The first result, 4006077, divides by 3 without remainder,
        // so round 0 changes one byte.
        for (int flips = 1 + int(next() % 3); flips > 0; --flips) {
            // Place and value are two separate draws, with the value drawn first because an
            // assignment evaluates its right side first. The new byte may equal the old one, so a
            // round can leave the archive as it was.
            damaged[qsizetype(next() % quint32(damaged.size()))] = char(next());
        }
        expectSameOutcome(damaged, "damage round " + std::to_string(round));
    }
}

TEST(OnePuxReadersAgree, OnTrickyDocuments)
{
    // Fixes the locale so the outcomes do not depend on the machine's settings.
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Builds an address of 44 members but only 27 different keys. The loop writes x0 to x24, then
    // x0 to x14 again, and x0 also stands before it. With the last value counting, x0 ends as v25,
    // x14 as v39, x15 stays v15 and street becomes s2.
    QByteArray manyKeys = R"({"street":"s1","x0":"first")";
    for (int i = 0; i < 40; ++i) {
        manyKeys += ",\"x" + QByteArray::number(i % 25) + "\":\"v" + QByteArray::number(i) + "\"";
    }
    manyKeys += R"(,"street":"s2","n":1})";

    // Each pair is a label for failure messages and the text of export.data. Zero bytes are
    // appended as QByteArray(1, '\0') because a plain literal would end at them. The literal
    // before 002 is split because a hex escape takes in all hex digits that follow it.
    const std::vector<std::pair<std::string, QByteArray>> documents = {
        // Missing members and empty arrays.
        {"empty object", "{}"},
        {"no vaults", R"({"accounts":[{}]})"},
        {"empty accounts", R"({"accounts":[]})"},
        {"empty vaults", R"({"accounts":[{"vaults":[]}]})"},
        {"empty items", documentOf("")},
        {"empty item", documentOf("{}")},
        {"empty parts", documentOf(R"({"overview":{},"details":{"loginFields":[],"sections":[{"fields":[]}]}})")},
        // Values of other types than the format's.
        {"top array", "[1,2]"},
        {"top string", "\"text\""},
        {"accounts object", R"({"accounts":{"vaults":[]}})"},
        {"non-object entries",
            R"({"accounts":[1,"x",null,[],{"vaults":[2,{"items":"no"},{"items":[1,"s",null,[],true]}]}]})"},
        {"wrapped non-object",
            documentOf(R"({"item":[1],"overview":{"title":"outer"}},{"item":{"overview":{"title":"inner"}}})")},
        {"mistyped members",
            documentOf(R"({"overview":{"title":7,"url":["u"],"urls":{"url":"x"},"tags":"t"},)"
                       R"("details":{"notesPlain":false,"loginFields":"f","password":3,"sections":{}},)"
                       R"("categoryUuid":2,"state":1,"favIndex":"1","createdAt":"2020","updatedAt":null})")},
        {"mistyped list entries",
            documentOf(R"({"overview":{"urls":[1,{"url":2},{"url":"https://b.example"},{"url":""}],)"
                       R"("tags":["a",1]},"details":{"loginFields":[1,"x",{"value":5,"designation":"username"},)"
                       R"({"value":"v","name":3,"fieldType":"P"},{"value":"w","designation":7}],)"
                       R"("passwordHistory":[1,{"value":2},{"value":""},{"value":"old"}],)"
                       R"("sections":[1,{"title":5,"fields":[1,{"value":2},{"title":"t","value":{"string":"s"}}]}],)"
                       R"("documentAttributes":[1]}})")},
        {"section values of every kind",
            documentOf(
                R"({"details":{"sections":[{"title":"S","fields":[)"
                R"({"title":"a","value":{"totp":"ONE"}},{"title":"b","value":{"totp":"TWO"}},{"value":{"totp":""}},)"
                R"({"value":{"totp":5}},{"title":"d","value":{"date":1663642010}},{"value":{"date":0}},)"
                R"({"value":{"date":"x"}},{"value":{"date":1e17}},{"value":{"date":-1e15}},)"
                R"({"title":"m","value":{"monthYear":202312}},{"value":{"monthYear":2.0e3}},{"value":{"monthYear":-4}},)"
                R"({"value":{"monthYear":1e20}},{"value":{"monthYear":20.5}},)"
                R"({"value":{"sshKey":{"privateKey":"KEY"}}},{"value":{"sshKey":"KEY"}},{"value":{"reference":"r"}},)"
                R"({"value":{"concealed":"c"}},{"value":{"creditCardNumber":4111}},{"value":{"phone":true}},)"
                R"({"value":{"n":false}},{"value":{"n":null}},{"value":{"n":[1]}},{"value":{}},{"value":"plain"},)"
                R"({"value":{"address":{"street":"1 Road","city":"Town","zip":"01234","extra":"E","num":3}}},)"
                R"({"value":{"file":{"documentId":"d1","fileName":"f.png"}}},{"value":{"file":{"documentId":7}}})"
                R"(]}]}})")},
        // Numbers past what the parsers hold in 64 bits.
        {"huge numbers",
            documentOf(
                R"({"favIndex":123456789012345678901234567890,"createdAt":1e300,)"
                R"("updatedAt":-9223372036854775809,"details":{"sections":[{"fields":[)"
                R"({"title":"a","value":{"n":18446744073709551615}},{"title":"b","value":{"n":18446744073709551616}},)"
                R"({"title":"c","value":{"n":-9223372036854775808}},{"title":"d","value":{"n":9007199254740993}},)"
                R"({"title":"e","value":{"n":1e20}},{"title":"f","value":{"n":0.5}},{"title":"g","value":{"n":-0.0}},)"
                R"({"title":"h","value":{"n":1e-400}},{"title":"i","value":{"n":123456789012345678901234567}},)"
                R"({"title":"j","value":{"monthYear":99999999999999999999}})"
                R"(]}]}})")},
        {"favourite numbers",
            documentOf(R"({"favIndex":1},{"favIndex":0.5},{"favIndex":2.0},{"favIndex":-3},)"
                       R"({"favIndex":18446744073709551615},{"favIndex":9007199254740993.0})")},
        {"number past a double", documentOf(R"({"favIndex":1e400})")},
        // Text the tree refuses or reads in its own way.
        {"invalid UTF-8", documentOf("{\"overview\":{\"title\":\"a\xff\"}}")},
        {"overlong UTF-8", documentOf("{\"overview\":{\"title\":\"\xc0\xaf\"}}")},
        {"encoded surrogate", documentOf("{\"overview\":{\"title\":\"\xed\xa0\x80\"}}")},
        {"lone surrogate escape", documentOf(R"({"overview":{"title":"\ud800"}})")},
        {"escapes",
            documentOf(R"({"overview":{"title":"\u0000a\ud83d\ude00\"\\\/\t"},"details":{"password":"\ufeffpw"}})")},
        {"byte-order mark in values",
            documentOf("{\"overview\":{\"title\":\"\xEF\xBB\xBFt\"},\"categoryUuid\":\"\xEF\xBB\xBF"
                       "002\"}")},
        {"byte-order mark first", "\xEF\xBB\xBF" + documentOf(R"({"overview":{"title":"t"}})")},
        {"raw zero after the document", documentOf("{}") + QByteArray(1, '\0')},
        {"raw zero inside", documentOf("{\"overview\":{\"title\":\"a" + QByteArray(1, '\0') + "\"}}")},
        {"control character", documentOf("{\"overview\":{\"title\":\"a\tb\"}}")},
        {"trailing text", documentOf("{}") + " x"},
        {"truncated", documentOf("{}").chopped(3)},
        {"empty text", ""},
        {"white space only", " \n"},
        // Keys written twice: the last value counts, in the first key's place.
        {"duplicate keys",
            documentOf(R"({"overview":{"title":"first","title":"second","url":"u1"},"overview":{"title":"third"},)"
                       R"("state":"deleted","state":"active","details":{"sections":[{"fields":[)"
                       R"({"title":"t","value":{"string":"a","concealed":"b","string":"c"}},)"
                       R"({"title":"u","value":{"totp":"","string":"x","totp":"SECRET"}},)"
                       R"({"title":"v","value":{"address":{"city":"C1","x":"y1","z":"w","x":"y2","city":"C2"}}})"
                       R"(]}]}})")},
        {"many duplicate keys",
            documentOf(
                R"({"details":{"sections":[{"fields":[{"title":"m","value":{"address":)" + manyKeys + "}}]}]}}")},
        {"duplicate item wrapper",
            documentOf(R"({"item":{"overview":{"title":"a"}},"item":{"overview":{"title":"b"}}})")},
        {"duplicate accounts", R"({"accounts":[{"vaults":[{"items":[{}]}]}],"accounts":[]})"},
        // Nesting at and just past the readers' bound, in arrays and in objects.
        {"arrays 512 deep", nested(512, '[', ']')},
        {"arrays 513 deep", nested(513, '[', ']')},
        {"objects 512 deep", nested(512, '{', '}')},
        {"objects 513 deep", nested(513, '{', '}')},
        {"deep notes at the bound", documentOf(R"({"details":{"notesPlain":"n","x":)" + nested(504, '[', ']') + "}}")},
        {"deep notes past the bound",
            documentOf(R"({"details":{"notesPlain":"n","x":)" + nested(505, '[', ']') + "}}")},
        {"brackets in strings", documentOf(R"({"overview":{"title":")" + QByteArray(600, '[') + R"("}})")},
    };
    for (const auto& [name, document] : documents) {
        // Every document gets the same two attachments. The first matches the document id d1 and
        // file name f.png used in the section values; no document here refers to the second.
        const QList<HandEntry> files = {HandEntry("files/d1__f.png", "PNG"), HandEntry("files/d2__other", "X")};
        expectSameOutcome(archiveOf(document, files), name);
    }
}

TEST(OnePuxReadersAgree, AtTheLimits)
{
    const QByteArray document
        = documentOf(R"({"overview":{"title":"a"}},{"overview":{"title":"b"}},{"state":"deleted"})");
    const QByteArray archive = archiveOf(document);
    // The document holds three items, one of them deleted. Limits of 2 and 3 show whether both
    // readers count the deleted one alike.
    for (const qint64 items : {2, 3}) {
        // Puts export.data one byte over its limit and then exactly at it, which would expose a
        // reader that compares with the wrong inequality.
        for (const qint64 bytes : {document.size() - 1, document.size()}) {
            Limits limits;
            limits.items = items;
            limits.exportDataBytes = bytes;
            expectSameOutcome(archive, "items " + std::to_string(items) + ", bytes " + std::to_string(bytes),
                MiniZip::kOutputLimit, limits);
        }
    }
}

// A large export is converted on several threads: the order, the vaults, the attachments (read in the
// document's order up to the output limit) and every id must come out as one thread reads them.
TEST(OnePuxReadersAgree, OnALargeExportConvertedOnSeveralThreads)
{
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Templates for the items, used in turn. %1 becomes the item's number and %2 a file number.
    // Between them they cover a login, a card, a deleted item, a document inside an item wrapper,
    // and an item whose file is not in the archive.
    const QList<QByteArray> kinds = {
        QByteArray(
            R"({"overview":{"title":"login %1","url":"https://a%1.example","urls":[{"url":"https://b%1.example"}],)"
            R"("tags":["t%1"]},"details":{"loginFields":[{"value":"u%1","designation":"username"},)"
            R"({"value":"p%1","designation":"password"},{"value":"x","name":"extra","fieldType":"P"}],)"
            R"("passwordHistory":[{"value":"old%1"}]},"createdAt":1663642010,"updatedAt":1668287305})"),
        QByteArray(
            R"({"categoryUuid":"002","details":{"sections":[{"title":"Card","fields":[)"
            R"({"title":"number","value":{"creditCardNumber":"4111%1"}},{"title":"expiry","value":{"monthYear":202906}},)"
            R"({"title":"birth","value":{"date":451649660}},{"value":{"totp":"ONE%1"}},{"value":{"totp":"TWO"}},)"
            R"({"value":{"address":{"street":"%1 Road","city":"Town","x":"y"}}}]}]}})"),
        QByteArray(R"({"state":"deleted","overview":{"title":"gone %1"}})"),
        QByteArray(R"({"item":{"categoryUuid":"006","overview":{"title":"doc %1"},)"
                   R"("details":{"documentAttributes":{"documentId":"d%2","fileName":"f%2.png"}}}})"),
        QByteArray(
            R"({"overview":{"title":"\u00e9 \ud83d\ude00 %1"},"details":{"notesPlain":"\ufeffnote %1","sections":[)"
            R"({"fields":[{"title":"file","value":{"file":{"documentId":"missing%1"}}}]}]}})"),
    };
    QList<HandEntry> files;
    QByteArray vaults[2];
    constexpr int kItems = 3000;
    for (int i = 0; i < kItems; ++i) {
        const QByteArray number = QByteArray::number(i);
        // File numbers run to 39 but only 30 files exist. Document items have i % 5 == 3, so they
        // ask for 3, 8, 13, 18, 23, 28, 33 or 38, and the last two are missing. Each of the others
        // is shared by 75 items.
        const QByteArray file = QByteArray::number(i % 40);
        // Every third item goes to the second vault, 1000 of the 3000. As 3 and 5 share no factor,
        // both vaults receive all five kinds.
        QByteArray& items = vaults[i % 3 == 0 ? 1 : 0];
        if (!items.isEmpty()) {
            items += ',';
        }
        // Works on a copy, so the template stays whole for its next turn. The inserted numbers are
        // digits only, so the second replacement cannot hit text put in by the first.
        items += QByteArray(kinds[i % kinds.size()]).replace("%1", number).replace("%2", file);
    }
    // The names follow the pattern of the document items, such as files/d3__f3.png for id d3 and
    // name f3.png. The fill letter starts again at a after 26 files.
    for (int i = 0; i < 30; ++i) {
        files.append(HandEntry("files/d" + QByteArray::number(i) + "__f" + QByteArray::number(i) + ".png",
            QByteArray(1000, char('a' + i % 26))));
    }
    const QByteArray document = R"({"accounts":[{"vaults":[{"attrs":{"name":"One"},"items":[)" + vaults[0]
        + R"(]},{"attrs":{"name":""},"items":[)" + vaults[1] + "]}]}]}";
    const QByteArray archive = archiveOf(document, files);

    // The second limit leaves 12,000 bytes beyond export.data, the size of twelve of these files.
    for (const qint64 outputLimit : {MiniZip::kOutputLimit, qint64(document.size() + 12'000)}) {
        expectSameOutcome(archive, "output limit " + std::to_string(outputLimit), outputLimit);
    }

    // Reads once more with the importer alone, because the comparison above blanks every id and
    // cannot tell whether ids are unique or linked correctly.
    const Summary summary = OnePasswordImporter::parse1pux(archive);
    // One kind in five is deleted and must give no entry: 3000 - 3000 / 5 = 2400.
    ASSERT_EQ(summary.entries.size(), kItems - kItems / qsizetype(kinds.size()));
    QSet<QUuid> ids;
    QHash<QUuid, QUuid> attachmentOwners;
    for (const auto& entry : summary.entries) {
        // Ids of items, fields and attachments share one set, so a clash between different kinds
        // is noticed too.
        ids.insert(entry.item.id);
        for (const Field& field : entry.item.extra) {
            ids.insert(field.id);
        }
        for (const Attachment& attachment : entry.item.attachments) {
            ids.insert(attachment.id);
            attachmentOwners.insert(attachment.id, entry.item.id);
        }
    }
    // Counts how many ids were inserted. The set keeps a repeated id once, so its size falls below
    // this count if two are equal.
    qsizetype idCount = summary.entries.size();
    for (const auto& entry : summary.entries) {
        idCount += entry.item.extra.size() + entry.item.attachments.size();
    }
    EXPECT_EQ(ids.size(), idCount) << "every id fresh";
    // Without any files the loop below would pass without checking anything.
    ASSERT_FALSE(summary.files.isEmpty());
    for (const auto& file : summary.files) {
        // Each file must name the entry that holds its attachment. An attachment id that no entry
        // holds gives a null QUuid here, which does not match a real item id.
        EXPECT_EQ(attachmentOwners.value(file.attachment.id), file.itemID) << file.attachment.name.toStdString();
    }
}
