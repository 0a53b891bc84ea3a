/*
 * Feeds archives to parse1pux and checks the Summary it returns, or the exception it throws. One
 * real export is compared with values read by hand; the other archives are built in memory, where
 * exportOf wraps items in an account and a vault, exportWith dumps that as export.data and zips
 * it, and onlyItem runs the whole path for a single item. Formatted dates depend on the
 * process-wide default locale, so tests that compare them hold a LocaleGuard before they parse.
 * The later tests turn to attachments, ids, the output, size and item limits, and damaged bytes.
 */
#include "exchange/OnePasswordImporter.h"

#include "ExchangeTools.h"
#include "exchange/ImportError.h"
#include "shared/items/Otp.h"
#include "support/MissingPeer.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ExchangeTools;
using namespace OnePasswordImporter;

namespace {

// Reduces the extra fields to label and value in their order. Field ids are random on each parse,
// so whole Field objects could not be compared with literals.
QList<std::pair<QString, QString>> fieldsOf(const Item& item)
{
    QList<std::pair<QString, QString>> fields;
    for (const Field& field : item.extra) {
        fields.append({field.label, field.value});
    }
    return fields;
}

// Compared as a whole list, the result also proves that the fields left out of it are not secret.
QStringList secretLabels(const Item& item)
{
    QStringList labels;
    for (const Field& field : item.extra) {
        if (field.secret) {
            labels.append(field.label);
        }
    }
    return labels;
}

// An export archive holding the given document and attachment entries.
QByteArray exportWith(const Json::Value& document, QList<HandEntry> files = {})
{
    // export.data goes in front, and the given entries keep their order behind it.
    // ResolvesAttachments depends on that order, because the first entry with a matching id can
    // win.
    files.prepend(HandEntry("export.data", Json::dump(document)));
    return handZip(files);
}

// Without vaultAttrs the vault has an empty attrs object and so no name. items has to be an array
// already; it is stored as it is given.
Json::Value exportOf(const Json::Value& items, const Json::Value& vaultAttrs = Json::Value::object())
{
    Json::Value vault {{"attrs", vaultAttrs}, {"items", items}};
    return Json::Value {{"accounts", Json::Value::array({Json::Value {{"vaults", Json::Value::array({vault})}}})}};
}

// A non-void function cannot use ASSERT, so a wrong count is only recorded here. value(0) then
// returns a default entry when the list is empty, where an index of 0 would be out of bounds.
Item onlyItem(const Json::Value& item)
{
    const Summary summary = parse1pux(exportWith(exportOf(Json::Value::array({item}))));
    EXPECT_EQ(summary.entries.size(), 1);
    return summary.entries.value(0).item;
}

// Swaps the default locale for the life of a scope and puts the earlier one back at its end, also
// when an ASSERT returns early. Guards have to be named variables: a temporary would restore the
// locale at once.
class LocaleGuard
{
public:
    explicit LocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(m_saved); }

private:
    // Default-constructed, which copies the default locale of that moment. Members are initialised
    // before the constructor's body runs, so this holds the old locale and not the one being set.
    QLocale m_saved;
};

} // namespace

// Expected values read by hand from the export's export.data (python3 -m json.tool).
TEST(OnePasswordImporter, ReadsTheRealExport)
{
    if (!QFileInfo::exists(kExport)) {
        QLT_SKIP_OR_FAIL_IN_CI() << kExport.toStdString() << " is absent: real exports come from ../shared/testdata";
    }
    const QByteArray bytes = readFile(kExport);
    ASSERT_FALSE(bytes.isEmpty()) << "missing " << kExport.toStdString();
    // Has to stand before the parse: dates become text while the fields are converted, and the
    // identity's birth date below is expected in Korean form.
    const LocaleGuard korean(QLocale(QLocale::Korean, QLocale::SouthKorea));
    const Summary summary = parse1pux(bytes);

    ASSERT_EQ(summary.entries.size(), 9);
    QStringList titles;
    QStringList vaults;
    QList<ItemKind> kinds;
    for (const Entry& entry : summary.entries) {
        titles.append(entry.item.title);
        vaults.append(entry.vault);
        kinds.append(entry.item.kind);
        EXPECT_FALSE(entry.item.trashed);
        // The importer leaves vaultID empty and passes the vault on by name, in Entry::vault.
        EXPECT_TRUE(entry.item.vaultID.isEmpty());
    }
    EXPECT_EQ(titles,
        (QStringList {"Login", "UUID 005 Password", "Home Wifi", "Credit Card", "Login Archived", "KeePassXC Logo",
            "Secure Note", "Identity", "Bank Account"}));
    // Entries follow the vaults: eight from the first, then the single one from the second.
    EXPECT_EQ(vaults, QStringList(8, "Personal") + QStringList {"Shared"});
    using K = ItemKind;
    EXPECT_EQ(kinds,
        (QList<ItemKind> {K::login, K::login, K::wifi, K::card, K::login, K::document, K::note, K::identity, K::bank}));
    // Kinds without items have no key at all, rather than a count of zero. The counts add up to
    // the nine entries: 3 + 6 × 1.
    EXPECT_EQ(countsByKind(summary.entries),
        (QMap<ItemKind, int> {{K::login, 3}, {K::wifi, 1}, {K::card, 1}, {K::document, 1}, {K::note, 1},
            {K::identity, 1}, {K::bank, 1}}));
    EXPECT_EQ(oneTimeCodeCount(summary.entries), 1);

    const Item& loginItem = summary.entries[0].item;
    EXPECT_EQ(loginItem.username, "team@keepassxc.org");
    EXPECT_EQ(loginItem.password, "password");
    EXPECT_EQ(loginItem.urls, (QStringList {"https://keepassxc.org", "https://twitter.com"}));
    EXPECT_EQ(loginItem.tags, QStringList {"website"});
    // The item has two one-time codes, but only one place for them. One becomes totp; the other
    // stays among the extra fields, marked secret, and does not raise oneTimeCodeCount above 1.
    EXPECT_EQ(loginItem.totp, "DFDFDEF");
    EXPECT_TRUE(totpCode(loginItem.totp, Date::now())); // a usable secret as it stands
    EXPECT_EQ(loginItem.notes, "Note to self");
    EXPECT_TRUE(loginItem.favorite);
    EXPECT_FALSE(loginItem.archived);
    // The export's times are Unix seconds, so expected dates go through fromUnix rather than being
    // set on Date directly.
    EXPECT_EQ(loginItem.created, Date::fromUnix(1663642010));
    EXPECT_EQ(loginItem.modified, Date::fromUnix(1668287305));
    EXPECT_EQ(fieldsOf(loginItem),
        (QList<std::pair<QString, QString>> {
            {"one-time password", "DFDFDEFDEF"},
            {"phone", "555-123-45678"},
            {"email", "team@keepassxc.org"},
        }));
    EXPECT_EQ(secretLabels(loginItem), QStringList {"one-time password"});
    // form stays unset on these fields, unlike on the leftover login fields in
    // ConvertsFieldsByTheirRules, which carry true. Unset and false are different states, hence
    // has_value.
    for (const Field& field : loginItem.extra) {
        EXPECT_FALSE(field.form.has_value());
    }

    const Item& noState = summary.entries[1].item;
    EXPECT_EQ(noState.password, "uuid005password");
    EXPECT_TRUE(noState.username.isEmpty());
    EXPECT_FALSE(noState.archived);

    const Item& wifi = summary.entries[2].item;
    EXPECT_EQ(fieldsOf(wifi),
        (QList<std::pair<QString, QString>> {{"base station name", "wifi1"}, {"base station password", "12345678"}}));
    EXPECT_EQ(secretLabels(wifi), QStringList {"base station password"});

    const Item& card = summary.entries[3].item;
    EXPECT_EQ(fieldsOf(card),
        (QList<std::pair<QString, QString>> {
            {"cardholder name", "KeePassXC"},
            {"type", "mc"},
            {"number", "1234567890"},
            {"verification number", "123"},
            {"expiry date", "2022/06"},
            {"valid from", "2022/06"},
        }));
    EXPECT_EQ(secretLabels(card), (QStringList {"number", "verification number"}));

    const Item& archived = summary.entries[4].item;
    EXPECT_TRUE(archived.archived);
    EXPECT_FALSE(archived.favorite);
    EXPECT_EQ(archived.urls, (QStringList {"https://keepassxc.org", "https://twitter.com"}));
    EXPECT_TRUE(archived.tags.isEmpty());
    EXPECT_EQ(
        std::count_if(summary.entries.begin(), summary.entries.end(), [](const Entry& e) { return e.item.archived; }),
        1);

    EXPECT_EQ(summary.entries[6].item.tags, (QStringList {"Note", "Secret Stuff"}));
    EXPECT_EQ(summary.entries[6].item.notes, "This is a note");

    // The address is one line of its parts joined by spaces, ending in the country code as the
    // export writes it.
    const Item& identity = summary.entries[7].item;
    EXPECT_EQ(fieldsOf(identity),
        (QList<std::pair<QString, QString>> {
            {"first name", "KeePass"},
            {"last name", "XC"},
            {"gender", "male"},
            {"birth date", "2016년 1월 1일"},
            {"address", "123 Avenue Rd Boston MA 12345 us"},
        }));

    EXPECT_EQ(fieldsOf(summary.entries[8].item),
        (QList<std::pair<QString, QString>> {
            {"bank name", "Wells Fargo"},
            {"name on account", "KeePassXC"},
            {"type", "checking"},
            {"routing number", "12345678"},
            {"account number", "12345678"},
        }));

    // The one attachment: the document's PNG, byte for byte as Python's zipfile reads it.
    EXPECT_EQ(summary.missingFiles, 0);
    // ASSERT rather than EXPECT, because files[0] is read below and would be out of range in an
    // empty list.
    ASSERT_EQ(summary.files.size(), 1);
    const Item& logo = summary.entries[5].item;
    ASSERT_EQ(logo.attachments.size(), 1);
    EXPECT_EQ(logo.attachments[0].name, "keepassxc.png");
    EXPECT_EQ(logo.attachments[0].size, 18422);
    // A file's bytes are kept apart from the item. itemID and a copy of the attachment tie them
    // together, so both have to match what the item itself lists.
    EXPECT_EQ(summary.files[0].itemID, logo.id);
    EXPECT_EQ(summary.files[0].attachment, logo.attachments[0]);
    EXPECT_TRUE(summary.files[0].data.startsWith("\x89PNG\r\n\x1a\n"));
    // The byte-for-byte comparison needs Python as an independent reader. Without it, the name,
    // the size and the PNG signature are still checked.
    if (hasProgram(QString::fromLatin1(kPython))) {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("logo.png"));
        QString log;
        ASSERT_TRUE(runPython(QStringLiteral("import sys, zipfile\n"
                                             "open(sys.argv[2], 'wb').write(zipfile.ZipFile(sys.argv[1]).read("
                                             "'files/oakiw7lqbp53fgqrxrk63su2gu__keepassxc.png'))"),
            {kExport, out}, &log))
            << log.toStdString();
        EXPECT_EQ(summary.files[0].data, readFile(out));
    }
    for (const Entry& entry : summary.entries) {
        // Compares addresses, not contents: logo refers into summary.entries, and the loop takes
        // its entries by reference. Looping over copies would make the logo's own entry fail the
        // check.
        if (&entry.item != &logo) {
            EXPECT_TRUE(entry.item.attachments.isEmpty()) << entry.item.title.toStdString();
        }
    }
}

TEST(OnePasswordImporter, DocumentShapes)
{
    // Not an object at the top: nothing to import, not an error.
    EXPECT_EQ(parse1pux(exportWith(Json::Value::array({1, 2}))), Summary {});
    // Nesting past the readers' limit is refused, not walked.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_THROW(parse1pux(handZip({HandEntry("export.data", deep)})), ExportDataError);

    // Four items go in and three come out. The deleted one is dropped, so entries[0] is the
    // wrapped one. An "item" that is not an object is ignored and the outer object is read
    // instead, and an empty title gets a placeholder.
    const Json::Value items = Json::Value::array({
        {{"state", "deleted"}, {"details", {{"documentAttributes", {{"documentId", "gone"}}}}}},
        {{"item", {{"overview", {{"title", "wrapped"}}}}}},
        {{"item", "not an object"}, {"overview", {{"title", "unwrapped"}}}},
        {{"overview", {{"title", ""}}}, {"categoryUuid", "110"}},
    });
    // An empty vault name counts as no name, so each entry below gets the default one.
    const Summary summary = parse1pux(exportWith(exportOf(items, {{"name", ""}})));
    ASSERT_EQ(summary.entries.size(), 3);
    EXPECT_EQ(summary.entries[0].item.title, "wrapped");
    EXPECT_EQ(summary.entries[1].item.title, "unwrapped");
    EXPECT_EQ(summary.entries[2].item.title, "이름 없음");
    for (const Entry& entry : summary.entries) {
        EXPECT_EQ(entry.vault, "개인");
        EXPECT_EQ(entry.item.kind, ItemKind::login);
    }
    // The deleted item's file is neither read nor missed.
    EXPECT_EQ(summary.missingFiles, 0);

    // Three failures are told apart: a readable archive without export.data is missing, bytes that
    // are no archive are bad, and an archive whose document is cut short throws ExportDataError
    // instead of a zip error.
    EXPECT_EQ(zipErrorOf([] { parse1pux(handZip({HandEntry("other", "x")})); }), ZipError::missing);
    EXPECT_EQ(zipErrorOf([] { parse1pux(QByteArray("not a zip at all, just text")); }), ZipError::bad);
    EXPECT_THROW(parse1pux(handZip({HandEntry("export.data", "{\"accounts\":")})), ExportDataError);
}

TEST(OnePasswordImporter, ConvertsFieldsByTheirRules)
{
    const LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Puts the fields into one section titled "Section". That title matters, because a field with
    // an empty title takes it as its label.
    const auto section = [](const Json::Value& fields) {
        return Json::Value::array({{{"title", "Section"}, {"fields", fields}}});
    };
    const Json::Value item {
        {"categoryUuid", "106"},
        {"favIndex", 0},
        {"overview",
            {{"title", "t"}, {"url", "https://a.example"},
                {"urls",
                    Json::Value::array(
                        {{{"url", "https://a.example"}}, {{"url", ""}}, {{"url", "https://b.example"}}})},
                {"tags", Json::Value::array({"x", 1})}}},
        {"details",
            {{"loginFields",
                 Json::Value::array({
                     {{"designation", "username"}},
                     {{"value", ""}, {"name", "blank"}},
                     {{"value", "pin"}, {"name", "PIN"}, {"fieldType", "P"}},
                     {{"value", "kept"}, {"name", "remember"}, {"fieldType", "C"}},
                 })},
                {"password", "fallback"},
                {"passwordHistory", Json::Value::array({{{"value", "old"}}, {{"value", 3}}, {{"value", ""}}})},
                {"sections",
                    section(Json::Value::array({
                        {{"title", "code"}, {"value", {{"totp", "FIRST"}}}},
                        {{"title", "code"}, {"value", {{"totp", "SECOND"}}}},
                        {{"title", "expires"}, {"value", {{"monthYear", 312}}}},
                        {{"title", "small"}, {"value", {{"monthYear", 7}}}},
                        {{"title", "never"}, {"value", {{"date", 0}}}},
                        {{"title", "day"}, {"value", {{"date", 1451649660}}}},
                        {{"title", "far"}, {"value", {{"date", 1e300}}}},
                        {{"title", "home"},
                            {"value",
                                {{"address",
                                    {{"country", "kr"}, {"zip", ""}, {"city", "Seoul"}, {"street", "1 Rd"}}}}}},
                        {{"title", "nowhere"}, {"value", {{"address", {{"street", ""}, {"city", ""}}}}}},
                        {{"title", "ssh"}, {"value", {{"sshKey", {{"privateKey", "KEY"}}}}}},
                        {{"title", "link"}, {"value", {{"reference", "abc"}}}},
                        {{"title", "count"}, {"value", {{"number", 12}}}},
                        {{"title", "flag"}, {"value", {{"string", true}}}},
                        {{"title", "list"}, {"value", {{"string", Json::Value::array({"a"})}}}},
                        {{"title", ""}, {"value", {{"concealed", "hidden"}}}},
                        {{"title", "none"}, {"value", Json::Value::object()}},
                    }))}}},
    };
    const Item converted = onlyItem(item);
    EXPECT_EQ(converted.kind, ItemKind::passport);
    // favIndex 0 means not a favourite, although the key is present; the last check of this test
    // shows 2 turning it on.
    EXPECT_FALSE(converted.favorite);
    // The single url comes first, then the urls list, without the empty string and without the
    // repeat of the first address.
    EXPECT_EQ(converted.urls, (QStringList {"https://a.example", "https://b.example"}));
    // One tag that is not a string empties the whole list; "x" is not rescued. The password
    // history differs: there only the entry with the number 3 is left out, and the empty string
    // stays.
    EXPECT_TRUE(converted.tags.isEmpty());
    EXPECT_TRUE(converted.username.isEmpty());
    // No login field is designated as the password, so the one directly under details is used.
    EXPECT_EQ(converted.password, "fallback");
    EXPECT_EQ(converted.passwordHistory, (QStringList {"old", ""}));
    EXPECT_EQ(converted.totp, "FIRST");
    // Two leftover login fields and nine of the sixteen section fields remain. The first code went
    // to totp; the zero date, the out-of-range date, the empty address, the reference, the list
    // and the empty value vanish. monthYear splits at its last two digits: 312 gives 3 and 12, and
    // 7 gives 0 and 07. The address follows street, city, country whatever the order of its JSON
    // keys, and skips the empty zip.
    EXPECT_EQ(fieldsOf(converted),
        (QList<std::pair<QString, QString>> {
            {"PIN", "pin"},
            {"remember", "kept"},
            {"code", "SECOND"},
            {"expires", "3/12"},
            {"small", "0/07"},
            {"day", "January 1, 2016"},
            {"home", "1 Rd Seoul kr"},
            {"ssh", "KEY"},
            {"count", "12"},
            {"flag", "1"},
            {"Section", "hidden"},
        }));
    // PIN is secret through its fieldType "P", while "remember" with "C" is not. A second one-time
    // code, a private key and a concealed value are secret by their kind of value.
    EXPECT_EQ(secretLabels(converted), (QStringList {"PIN", "code", "ssh", "Section"}));
    EXPECT_EQ(converted.extra[0].form, true);
    EXPECT_EQ(converted.extra[1].form, true);
    EXPECT_FALSE(converted.extra[2].form.has_value());

    // Without createdAt the dates are the time of reading.
    const Date before = Date::now();
    // A createdAt that is not a number is treated as absent. The clock moves on during the parse,
    // so the date can only be bounded from below by a time taken before it.
    const Item undated = onlyItem({{"createdAt", "yesterday"}});
    EXPECT_GE(undated.created, before);
    EXPECT_EQ(onlyItem({{"favIndex", 2}, {"updatedAt", 1.5}}).modified, Date::fromUnix(1.5));
    EXPECT_TRUE(onlyItem({{"favIndex", 2}}).favorite);
}

TEST(OnePasswordImporter, ResolvesAttachments)
{
    const QByteArray png("\x89PNG body");
    const Json::Value items = Json::Value::array({
        // The exact entry wins over another one with the same id.
        {{"overview", {{"title", "exact"}}},
            {"details", {{"documentAttributes", {{"documentId", "doc1"}, {"fileName", "b.png"}}}}}},
        // No file name: "문서"; the first entry with the id is taken.
        {{"overview", {{"title", "document"}}}, {"details", {{"documentAttributes", {{"documentId", "doc2"}}}}}},
        // A file field without a name takes the field's label; the same entry twice shares its bytes.
        {{"overview", {{"title", "fields"}}},
            {"details",
                {{"sections",
                    Json::Value::array({{{"fields",
                        Json::Value::array({
                            {{"title", "scan"}, {"value", {{"file", {{"documentId", "doc2"}}}}}},
                            {{"title", "again"},
                                {"value", {{"file", {{"documentId", "doc2"}, {"fileName", "x.pdf"}}}}}},
                        })}}})}}}},
        // Missing: an empty id (never the folder entry), an unknown id, an entry that cannot be inflated.
        {{"overview", {{"title", "missing"}}},
            {"details",
                {{"documentAttributes", {{"documentId", ""}}},
                    {"sections",
                        Json::Value::array({{{"fields",
                            Json::Value::array({
                                {{"title", "a"}, {"value", {{"file", {{"documentId", "nothere"}}}}}},
                                {{"title", "b"}, {"value", {{"file", {{"documentId", "broken"}}}}}},
                            })}}})}}}},
    });
    // The entries are ordered to tell the rules apart. doc1__a.png precedes doc1__b.png, so taking
    // the first match would give "wrong one". "files/" is what an empty id would match by prefix.
    // The broken entry claims deflate (method 8), but its first bits name a reserved block type,
    // so it cannot be inflated.
    const QByteArray archive = exportWith(exportOf(items),
        {
            HandEntry("files/", ""),
            HandEntry("files/doc1__a.png", "wrong one"),
            HandEntry("files/doc1__b.png", png),
            HandEntry("files/doc2__scan.pdf", "scan"),
            HandEntry("files/broken__x", 8, "\xff\xff", 10),
        });
    const Summary summary = parse1pux(archive);
    ASSERT_EQ(summary.entries.size(), 4);
    // Three references fail: the empty id, the unknown id and the broken entry. None of them stops
    // the import. The four files are one for "exact", one for "document" and two for "fields", in
    // that order.
    EXPECT_EQ(summary.missingFiles, 3);
    ASSERT_EQ(summary.files.size(), 4);

    const Item& exact = summary.entries[0].item;
    ASSERT_EQ(exact.attachments.size(), 1);
    EXPECT_EQ(exact.attachments[0].name, "b.png");
    EXPECT_EQ(summary.files[0].data, png);
    EXPECT_EQ(exact.attachments[0].size, png.size());

    EXPECT_EQ(summary.entries[1].item.attachments.value(0).name, "문서");
    EXPECT_EQ(summary.files[1].data, "scan");
    const Item& fields = summary.entries[2].item;
    ASSERT_EQ(fields.attachments.size(), 2);
    EXPECT_EQ(fields.attachments[0].name, "scan");
    EXPECT_EQ(fields.attachments[1].name, "x.pdf");
    // The two attachments refer to the same archive entry but remain separate attachments, each
    // with its own id.
    EXPECT_NE(fields.attachments[0].id, fields.attachments[1].id);
    EXPECT_EQ(summary.files[2].itemID, fields.id);
    // One body for every reference to the same entry.
    EXPECT_EQ(summary.files[1].data.constData(), summary.files[2].data.constData());
    EXPECT_EQ(summary.files[2].data.constData(), summary.files[3].data.constData());
    EXPECT_TRUE(summary.entries[3].item.attachments.isEmpty());
}

// Ids come from the secure generator in blocks: past a block's end too, every one is a fresh random id.
TEST(OnePasswordImporter, EveryItemFieldAndAttachmentGetsAFreshRandomId)
{
    Json::Value items = Json::Value::array();
    for (int i = 0; i < 150; ++i) {
        items.push_back({{"overview", {{"title", "item " + std::to_string(i)}}},
            {"details",
                {{"documentAttributes", {{"documentId", "doc"}, {"fileName", "a.png"}}},
                    {"sections",
                        Json::Value::array({{{"fields",
                            Json::Value::array({
                                {{"title", "pin"}, {"value", {{"concealed", "1234"}}}},
                                {{"title", "phone"}, {"value", {{"phone", "555"}}}},
                            })}}})}}}});
    }
    // All 150 items refer to the same archive entry, yet each still gets its own attachment id and
    // its own element in summary.files.
    const Summary summary = parse1pux(exportWith(exportOf(items), {HandEntry("files/doc__a.png", "PNG")}));
    ASSERT_EQ(summary.entries.size(), 150);
    QList<QUuid> ids;
    for (const Entry& entry : summary.entries) {
        ids.append(entry.item.id);
        ASSERT_EQ(entry.item.extra.size(), 2);
        ASSERT_EQ(entry.item.attachments.size(), 1);
        for (const Field& field : entry.item.extra) {
            ids.append(field.id);
        }
        ids.append(entry.item.attachments[0].id);
    }
    // 150 items with four ids each: the item, two fields and one attachment.
    ASSERT_EQ(ids.size(), 600); // more than two blocks of 256
    EXPECT_EQ(QSet<QUuid>(ids.begin(), ids.end()).size(), ids.size());
    for (const QUuid& id : std::as_const(ids)) {
        // Uniqueness alone would not show that the version and variant bits are set in bytes taken
        // from a block, so each id is checked for them.
        EXPECT_EQ(id.version(), QUuid::Random) << id.toString().toStdString();
        EXPECT_EQ(id.variant(), QUuid::DCE) << id.toString().toStdString();
    }
    ASSERT_EQ(summary.files.size(), 150);
    // With exactly one attachment per item, the files line up with the entries by index.
    for (qsizetype i = 0; i < summary.files.size(); ++i) {
        EXPECT_EQ(summary.files[i].itemID, summary.entries[i].item.id);
        EXPECT_EQ(summary.files[i].attachment, summary.entries[i].item.attachments[0]);
    }
}

// The output limit covers the document and the files together. With 1200 bytes beyond the
// document, both files of 600 fit exactly. With 1000, the first fits and the second would pass the
// limit, which ends the parse with an error instead of counting a missing file.
TEST(OnePasswordImporter, StopsPastTheOutputLimit)
{
    const Json::Value items = Json::Value::array({
        {{"details", {{"documentAttributes", {{"documentId", "one"}}}}}},
        {{"details", {{"documentAttributes", {{"documentId", "two"}}}}}},
    });
    const QByteArray archive = exportWith(
        exportOf(items), {HandEntry("files/one", QByteArray(600, 'a')), HandEntry("files/two", QByteArray(600, 'b'))});
    // Dumped the same way as in exportWith, so this is the exact size of export.data in the
    // archive.
    const qint64 documentSize = Json::dump(exportOf(items)).size();
    EXPECT_EQ(parse1pux(archive, documentSize + 1200).files.size(), 2);
    EXPECT_EQ(zipErrorOf([&] { parse1pux(archive, documentSize + 1000); }), ZipError::bad);
}

TEST(OnePasswordImporter, CountsAndMessages)
{
    EXPECT_TRUE(countsByKind({}).isEmpty());
    Item plain(QStringLiteral("a"));
    EXPECT_EQ(oneTimeCodeCount({{"v", plain}, {"v", plain}}), 0);
    EXPECT_EQ(userMessage(ImportError::unsupported), QStringLiteral(".1pux 또는 .csv 파일만 가져올 수 있어요."));
    // what() returns a char pointer, so the text is compared with STREQ; EQ would compare
    // addresses.
    EXPECT_STREQ(ImportException(ImportError::unsupported).what(), ".1pux 또는 .csv 파일만 가져올 수 있어요.");
}

TEST(OnePasswordImporter, DamagedCopiesOfTheRealExportFailCleanly)
{
    if (!QFileInfo::exists(kExport)) {
        QLT_SKIP_OR_FAIL_IN_CI() << kExport.toStdString() << " is absent: real exports come from ../shared/testdata";
    }
    const QByteArray bytes = readFile(kExport);
    ASSERT_FALSE(bytes.isEmpty()) << "missing " << kExport.toStdString();
    // The structures live in the headers and the central directory at the end: damage those.
    const qsizetype directory = bytes.size() - 600;
    quint32 seed = 42;
    // A fixed seed makes each run damage the same bytes, so a failing round can be repeated. The
    // unsigned product wraps by definition. The shift drops the lowest bits, which are the least
    // random: with an odd factor and an odd addend, bit 0 merely alternates, and next() % 2 would
    // too.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        // Each round starts from the intact export, since writing to the copy detaches it from
        // bytes; damage does not pile up.
        QByteArray damaged = bytes;
        for (int flips = 1 + int(next() % 4); flips > 0; --flips) {
            // Picks at random between the last 600 bytes and the first 200.
            const qsizetype at = next() % 2 ? directory + qsizetype(next() % 600) : qsizetype(next() % 200);
            damaged[at] = char(next());
        }
        // A round may also parse without error, for example when a byte is replaced by its own
        // value. Only these two exception types are accepted; another one would leave the test
        // body and fail it.
        try {
            parse1pux(damaged);
        } catch (const ZipException&) {
            ++failures;
        } catch (const ExportDataError&) {
            ++failures;
        }
    }
    // Shows that the damage does reach the reader; otherwise the loop could pass without testing a
    // refusal.
    EXPECT_GT(failures, 0);
}

// export.data's size is checked from the archive's listing before it is inflated, and the number of
// items before one is converted.
TEST(OnePasswordImporterLimits, ExportDataSizeAndItemsHoldAtAndJustPastThem)
{
    Json::Value items = Json::Value::array();
    for (int i = 0; i < 3; ++i) {
        items.push_back({{"item", {{"uuid", std::to_string(i)}, {"overview", {{"title", "t"}}}}}});
    }
    const Json::Value document = {{"accounts", {{{"vaults", {{{"attrs", {{"name", "v"}}}, {"items", items}}}}}}}};
    const QByteArray archive = exportWith(document);
    const qint64 size = Json::dump(document).size();

    Limits limits;
    // Both limits are inclusive: three items and a document of exactly size bytes pass. After that
    // one limit at a time is lowered by one, and the item limit is put back first, so each error
    // has a single cause.
    limits.items = 3;
    limits.exportDataBytes = size;
    EXPECT_EQ(parse1pux(archive, MiniZip::kOutputLimit, limits).entries.size(), 3);
    limits.items = 2;
    EXPECT_EQ(zipErrorOf([&] { parse1pux(archive, MiniZip::kOutputLimit, limits); }), ZipError::tooLarge);
    limits.items = 3;
    limits.exportDataBytes = size - 1;
    EXPECT_EQ(zipErrorOf([&] { parse1pux(archive, MiniZip::kOutputLimit, limits); }), ZipError::tooLarge);

    // A deflated export.data that claims more than the limit is refused before it is inflated.
    limits.exportDataBytes = 1000;
    const QByteArray small = Json::dump(document);
    // The body is small and valid, and only the size stated for it, 1001 against a limit of 1000,
    // is too large. An error therefore has to come from the stated size and not from the inflated
    // bytes.
    const QByteArray claimsMore = handZip({{"export.data", 8, deflateRaw(small), quint32(1001)}});
    EXPECT_EQ(zipErrorOf([&] { parse1pux(claimsMore, MiniZip::kOutputLimit, limits); }), ZipError::tooLarge);

    const Limits defaults;
    // Pins the defaults, 134,217,728 bytes (128 MiB) and 100,000 items, so changing either means
    // changing this test as well.
    EXPECT_EQ(defaults.exportDataBytes, 128 << 20);
    EXPECT_EQ(defaults.items, 100'000);
}
