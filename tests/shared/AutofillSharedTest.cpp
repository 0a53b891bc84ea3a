#include "shared/browser/AutofillShared.h"

#include "platform/files/GroupFolder.h"
#include "platform/secrets/Crypto.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/JsonWriter.h"
#include "support/MissingPeer.h"
#include "support/TempHome.h"
#include "support/fakes/FakeKeychain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace AutofillShared;

Passkey samplePasskey(const QString& rpID)
{
    return Passkey {rpID, u"kim@shop.test"_qs, QByteArray("handle-\x01\x02", 9), QByteArray("cred-id-\xff", 9),
        Crypto::randomBytes(32), Date {740000000.25}};
}

Entry sampleEntry(const QString& title)
{
    Entry e;
    e.id = QUuid::createUuid();
    e.title = title;
    e.username = u"김민지"_qs;
    e.password = u"p@ss \"word\""_qs;
    e.totp = u"JBSWY3DPEHPK3PXP"_qs;
    e.urls = {u"https://shop.test/login"_qs, u"shop.test"_qs};
    e.owner = u"공용"_qs;
    e.passkeys = {samplePasskey(u"shop.test"_qs)};
    return e;
}

NewLogin sampleLogin(int n)
{
    return NewLogin {
        QUuid::createUuid(), u"shop.test"_qs, u"Shop %1"_qs.arg(n), u"user%1"_qs.arg(n), u"pw%1"_qs.arg(n)};
}

class AutofillSharedFiles : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return folder.filePath(name); }
    QByteArray readAll(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeAll(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray key() { return keychain.items().value(kKeyAccount); }

    TempHome home;
    GroupFolder folder {home.filePath(u"group"_qs)};
    FakeKeychain keychain;
};

TEST(AutofillSharedRecords, EntryJsonKeepsOrderAndRoundTrips)
{
    const Entry e = sampleEntry(u"Shop"_qs);
    const Json::Value json = e.toJson();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(
        keys, (std::vector<std::string> {"id", "title", "username", "password", "totp", "urls", "owner", "passkeys"}));
    EXPECT_EQ(json["id"], Json::str(Json::uuidText(e.id)));
    EXPECT_EQ(Entry::fromJson(*Json::parse(Json::dump(json))), e);
    EXPECT_EQ(qHash(e), qHash(Entry(e)));
}

// autofill.bin is written straight out; its bytes are what printing the tree gave.
TEST(AutofillSharedRecords, EntryWrittenStraightOutIsTheTreesBytes)
{
    Entry plain = sampleEntry(u"Shop"_qs);
    Entry odd = sampleEntry(u"\"따옴표\" \\ 😀\u0001\t"_qs);
    odd.username = QString(QChar(0xFEFF)) + QChar(0xD800) + u"lone"_qs; // a lone surrogate prints as "?"
    odd.password.clear();
    odd.urls = {u"https://a.test/로그인?q=\u007f"_qs, QString(), u"android://x"_qs};
    odd.owner = u"공용"_qs;
    odd.passkeys = {Passkey {
        u"a.test"_qs, u"me"_qs, QByteArray(1, '\0'), QByteArray(40, '\xff'), QByteArray(32, 'k'), Date {1.5e9}}};
    Entry empty;
    empty.id = QUuid::createUuid();
    for (const Entry& entry : {plain, odd, empty}) {
        JsonWriter out;
        entry.writeJson(out);
        EXPECT_EQ(out.bytes(), Json::dump(entry.toJson())) << entry.title.toStdString();
    }
}

TEST(AutofillSharedRecords, EntryDecodingIsStrict)
{
    const Json::Value good = sampleEntry(u"Shop"_qs).toJson();
    auto lowerId = good;
    lowerId["id"] = Json::str(Json::uuidText(sampleEntry(u""_qs).id).toLower());
    EXPECT_TRUE(Entry::fromJson(lowerId));

    const std::vector<std::pair<std::string, Json::Value>> spoiled = {
        {"id", "not-a-uuid"},
        {"title", 1},
        {"username", nullptr},
        {"password", true},
        {"totp", Json::Value::array()},
        {"urls", "shop.test"},
        {"urls", Json::Value::array({"a.test", 2})},
        {"owner", 0},
        {"passkeys", Json::Value::array({Json::Value::object()})},
    };
    for (const auto& [key, value] : spoiled) {
        auto bad = good;
        bad[key] = value;
        EXPECT_FALSE(Entry::fromJson(bad)) << key << " = " << value.dump();
    }
    for (const auto& item : good.items()) {
        auto bad = good;
        bad.erase(item.key());
        EXPECT_FALSE(Entry::fromJson(bad)) << "without " << item.key();
    }
    EXPECT_FALSE(Entry::fromJson(Json::Value::array()));
}

// Each entry text as decodeEntries reads it and as the tree reads it: always the same answer.
class EntryTexts : public ::testing::Test
{
protected:
    static std::optional<QList<Entry>> viaTree(const QByteArray& text, const EntryFilter& keep = {})
    {
        auto entries = Json::parseArray<Entry>(text);
        if (entries && keep) {
            entries->removeIf([&](const Entry& entry) { return !keep(entry); });
        }
        return entries;
    }
    static void expectSameAsTree(const QByteArray& text, const std::string& what, const EntryFilter& keep = {})
    {
        const auto expected = viaTree(text, keep);
        EXPECT_EQ(decodeEntries(text, false, keep), expected) << what << ": " << text.left(300).toStdString();
        // Read where it lies, with the padding after it.
        QByteArray padded = text;
        padded.reserve(text.size() + kDecodePadding);
        EXPECT_EQ(decodeEntries(padded, true, keep), expected) << what << " (padded)";
    }
    static QByteArray dump(const Json::Value& value) { return Json::dump(value); }
    static QByteArray array(const QList<QByteArray>& elements) { return '[' + elements.join(',') + ']'; }

    const Json::Value good = sampleEntry(u"Shop"_qs).toJson();
    const QByteArray goodText = dump(good);
};

TEST_F(EntryTexts, WellFormedTextsReadAsTheTreeReadsThem)
{
    Entry plain = sampleEntry(u"이름 \"따옴표\" \\ \n 줄"_qs);
    plain.passkeys.clear();
    plain.urls.clear();
    Json::Value reordered = Json::Value::object();
    for (auto it = good.rbegin(); it != good.rend(); ++it) {
        reordered[it.key()] = it.value();
    }
    Json::Value lowerId = good;
    lowerId["id"] = Json::str(Json::uuidText(QUuid::createUuid()).toLower());
    QByteArray twiceTitle = goodText;
    twiceTitle.insert(1, R"("title":"first",)");
    QByteArray extraKeys = goodText;
    extraKeys.insert(1,
        R"("extra":{"a":[1,2.5,-3e2,true,null,"x"],"b":{}},"big":123456789012345678901234567890,)"
        R"("huge":1e400,"tiny":1e-400,)");
    const std::vector<std::pair<std::string, QByteArray>> texts = {
        {"empty", "[]"},
        {"white space", " \n\t[ ]\r\n "},
        {"two entries", array({goodText, dump(plain.toJson())})},
        {"keys in another order", array({dump(reordered)})},
        {"lower-case id", array({dump(lowerId)})},
        {"a key twice: the last counts", array({twiceTitle})},
        {"unknown keys of every kind, numbers beyond 64 bits", array({extraKeys})},
        {"escapes", array({QByteArray(goodText).replace("\"Shop\"", R"("\u00e9\n\t\"\\\/\ud83d\ude00\u0000")")})},
        {"byte order mark", "\xEF\xBB\xBF" + array({goodText})},
        {"brackets, commas and quotes inside texts",
            array({QByteArray(goodText).replace("\"Shop\"", R"("],}{[,\"\\")"), goodText})},
        {"white space between entries", "[\n  " + goodText + " ,\r\n\t" + goodText + "\n]\n"},
        {"nested unknown values with commas", array({QByteArray(goodText).insert(1, R"("n":[[1,{"a":[2,3]}],{}],)")})},
    };
    for (const auto& [what, text] : texts) {
        expectSameAsTree(text, what);
    }
    EXPECT_EQ(decodeEntries(array({goodText}))->first().title, u"Shop"_qs);
    EXPECT_EQ(decodeEntries(array({twiceTitle}))->first().title, u"Shop"_qs);
}

TEST_F(EntryTexts, DamagedTextsAreRefusedAsByTheTree)
{
    QList<QByteArray> damaged = {
        "",
        "{}",
        "null",
        "\"x\"",
        "[] x",
        "[]]",
        "[,]",
        "/* note */ []",
        "[" + goodText + ",]",
        "[" + goodText,
        "[1]",
        "[[]]",
        "[null]",
        "[NaN]",
        "[01]",
        "[1 2]",
        "[" + goodText + " " + goodText + "]",
        "[" + goodText + ",," + goodText + "]",
        "[" + goodText + "}",
        "[" + goodText + "]]",
        "[" + QByteArray(goodText).replace("}", "]") + "}",
        "[" + goodText.left(goodText.size() - 1) + "]]",
        "[\"\\",
        QByteArray("\0[]", 3),
        QByteArray("[]\0", 3),
        array({QByteArray(goodText).replace("\"Shop\"", R"("\ud800")")}),
        array({QByteArray(goodText).replace("\"Shop\"", R"("\udc00")")}),
        array({QByteArray(goodText).replace("\"Shop\"", R"("\ud800\u0041")")}),
        array({QByteArray(goodText).replace("\"Shop\"", R"("\x")")}),
        array({QByteArray(goodText).replace("\"Shop\"", "\"\xff\"")}),
        array({QByteArray(goodText).replace("\"Shop\"", "\"\xc0\xaf\"")}),
        array({QByteArray(goodText).replace("\"Shop\"", "\"\xed\xa0\x80\"")}),
        array({QByteArray(goodText).replace("\"Shop\"", "\"a\x01z\"")}),
    };
    for (const auto& item : good.items()) {
        Json::Value without = good;
        without.erase(item.key());
        damaged.append(array({goodText, dump(without)}));
    }
    const std::vector<std::pair<std::string, Json::Value>> mistyped = {
        {"id", "not-a-uuid"},
        {"id", Json::str(Json::uuidText(QUuid::createUuid())) + " "},
        {"title", 1},
        {"username", nullptr},
        {"password", true},
        {"totp", Json::Value::array()},
        {"urls", "shop.test"},
        {"urls", Json::Value::array({"a.test", 2})},
        {"owner", Json::Value::object()},
        {"passkeys", Json::Value::array({Json::Value::object()})},
        {"passkeys", Json::Value::object()},
    };
    for (const auto& [key, value] : mistyped) {
        Json::Value bad = good;
        bad[key] = value;
        damaged.append(array({dump(bad), goodText}));
    }
    Json::Value passkey = good["passkeys"][0];
    for (const auto& [key, value] : std::vector<std::pair<std::string, Json::Value>> {{"userHandle", "abc"},
             {"credentialID", "a b="}, {"privateKey", 1}, {"created", "740000000"}, {"rpID", nullptr}}) {
        Json::Value bad = good;
        bad["passkeys"][0][key] = value;
        damaged.append(array({dump(bad)}));
    }
    // Dates beyond a double: the tree's reading decides, whatever it is.
    for (const char* created : {"1e400", "-1e400", "123456789012345678901234567890", "-0", "1E2", "0.5e-320"}) {
        Json::Value withDate = good;
        withDate["passkeys"][0]["created"] = 0;
        damaged.append(array({dump(withDate).replace("\"created\":0", QByteArray("\"created\":") + created)}));
    }
    for (const QByteArray& text : damaged) {
        expectSameAsTree(text, "damaged");
    }
}

TEST_F(EntryTexts, NestingIsRefusedBeyondTheLimitAsByTheTree)
{
    for (const int depth : {Json::kMaxDepth - 1, Json::kMaxDepth, Json::kMaxDepth + 1, Json::kMaxDepth + 50}) {
        // The array and the entry are two levels; the unknown key holds the rest.
        const int inner = depth - 2;
        QByteArray text = goodText;
        text.insert(1, "\"deep\":" + QByteArray(inner, '[') + QByteArray(inner, ']') + ',');
        expectSameAsTree(array({text}), "depth " + std::to_string(depth));
        EXPECT_EQ(decodeEntries(array({text})).has_value(), depth <= Json::kMaxDepth) << depth;
    }
}

TEST_F(EntryTexts, AFilterKeepsWhatItTakesAndABadEntryStillSpoilsAll)
{
    const Entry a = sampleEntry(u"A"_qs);
    const Entry b = sampleEntry(u"B"_qs);
    const QByteArray both = array({dump(a.toJson()), dump(b.toJson())});
    const EntryFilter onlyB = [](const Entry& entry) { return entry.title == u"B"_qs; };
    EXPECT_EQ(decodeEntries(both, false, onlyB), QList<Entry> {b});
    expectSameAsTree(both, "filtered", onlyB);

    Json::Value bad = b.toJson();
    bad.erase("totp");
    const QByteArray spoiled = array({dump(a.toJson()), dump(bad)});
    EXPECT_EQ(decodeEntries(spoiled, false, [](const Entry&) { return false; }), std::nullopt);
    // The same through the tree, which reads the texts simdjson refuses (a number beyond 64 bits).
    QByteArray bigNumber = dump(b.toJson());
    bigNumber.insert(1, "\"big\":123456789012345678901234567890,");
    EXPECT_EQ(decodeEntries(array({dump(a.toJson()), bigNumber}), false, onlyB), QList<Entry> {b});
    EXPECT_EQ(decodeEntries(array({dump(a.toJson()), "123456789012345678901234567890"}), false, onlyB), std::nullopt);
}

TEST(AutofillSharedRecords, NewLoginJson)
{
    const NewLogin login = sampleLogin(1);
    const auto json = *Json::parse(Json::dump(login.toJson()));
    EXPECT_EQ(Json::dump(json).left(7), QByteArray("{\"id\":\""));
    EXPECT_EQ(NewLogin::fromJson(json), login);
    for (const char* key : {"id", "site", "title", "username", "password"}) {
        auto bad = json;
        bad.erase(key);
        EXPECT_FALSE(NewLogin::fromJson(bad)) << key;
    }
}

TEST(AutofillSharedRecords, NewPasskeyLeavesOutAnAbsentItem)
{
    NewPasskey pending {samplePasskey(u"shop.test"_qs), std::nullopt};
    const Json::Value json = pending.toJson();
    EXPECT_EQ(json.size(), 1u);
    EXPECT_TRUE(json.contains("passkey"));
    EXPECT_EQ(NewPasskey::fromJson(json), pending);

    pending.itemID = QUuid::createUuid();
    EXPECT_EQ(pending.toJson()["itemID"], Json::str(Json::uuidText(*pending.itemID)));
    EXPECT_EQ(NewPasskey::fromJson(pending.toJson()), pending);

    auto withNull = json;
    withNull["itemID"] = nullptr;
    EXPECT_EQ(NewPasskey::fromJson(withNull)->itemID, std::nullopt);
    auto badItem = json;
    badItem["itemID"] = "item-1";
    EXPECT_FALSE(NewPasskey::fromJson(badItem));
    auto badPasskey = json;
    badPasskey["passkey"].erase("credentialID");
    EXPECT_FALSE(NewPasskey::fromJson(badPasskey));
    EXPECT_FALSE(NewPasskey::fromJson(Json::Value::object()));
}

TEST(AutofillSharedKey, OnlyAWriterCreatesAndNothingIsReplaced)
{
    FakeKeychain keychain;
    EXPECT_FALSE(autofillKey(keychain, false));
    EXPECT_FALSE(autofillKey(std::as_const(keychain)));
    EXPECT_TRUE(keychain.items().empty());

    const auto made = autofillKey(keychain, true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), 32);
    EXPECT_EQ(keychain.items().value(kKeyAccount), *made);
    EXPECT_EQ(autofillKey(keychain, true), made);
    EXPECT_EQ(autofillKey(std::as_const(keychain)), made);
}

TEST(AutofillSharedKey, OnlyAesKeyLengthsAreKeys)
{
    for (int length : {0, 1, 15, 16, 17, 24, 31, 32, 33, 64}) {
        FakeKeychain keychain;
        const QByteArray stored = Crypto::randomBytes(length);
        keychain.items()[kKeyAccount] = stored;
        const bool usable = length == 16 || length == 24 || length == 32;
        const auto found = autofillKey(keychain, true);
        EXPECT_EQ(found.has_value(), usable) << length;
        if (found) {
            EXPECT_EQ(*found, stored) << length;
        }
        EXPECT_EQ(keychain.items().value(kKeyAccount), stored) << "never replaced, length " << length;
    }
}

TEST(AutofillSharedKey, AFailedAddReadsTheWinnersKey)
{
    // The lookup misses, then another writer's key is there when this one adds.
    FakeKeychain keychain;
    const QByteArray winner = Crypto::randomBytes(32);
    keychain.items()[kKeyAccount] = winner;
    keychain.script(FakeKeychain::Operation::find, Keychain::Status::notFound);
    EXPECT_EQ(autofillKey(keychain, true), winner);
    EXPECT_EQ(keychain.calls(FakeKeychain::Operation::add), 1);
    EXPECT_EQ(keychain.items().value(kKeyAccount), winner);

    // A lookup that fails outright: the add-if-absent cannot replace anything either.
    keychain.script(FakeKeychain::Operation::find, Keychain::Status::failure);
    EXPECT_EQ(autofillKey(keychain, true), winner);
    EXPECT_EQ(keychain.items().value(kKeyAccount), winner);

    // The add fails and the key is still not there: no key, nothing written.
    FakeKeychain broken;
    broken.setPermanent(FakeKeychain::Operation::add, Keychain::Status::failure);
    EXPECT_FALSE(autofillKey(broken, true));
    EXPECT_TRUE(broken.items().isEmpty());
}

TEST_F(AutofillSharedFiles, EntriesRoundTripAndEverySaveHasAFreshNonce)
{
    const QList<Entry> entries {sampleEntry(u"Shop"_qs), sampleEntry(u"Mail"_qs)};
    saveEntries(folder, keychain, entries);
    const QByteArray first = readAll(kEntriesFileName);
    EXPECT_EQ(loadEntries(folder, keychain), entries);
    saveEntries(folder, keychain, entries);
    const QByteArray second = readAll(kEntriesFileName);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_EQ(loadEntries(folder, keychain), entries);
    // Mode 0600.
    EXPECT_EQ(QFile::permissions(path(kEntriesFileName)) & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Nothing but the sealed file and its lock file is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
        (QStringList {kEntriesFileName, kEntriesFileName + u".lock"_qs}));
}

// The store's writer hands over entries it encoded before (and kept): the file's text is the same.
TEST_F(AutofillSharedFiles, EntriesSavedAlreadyEncodedAreTheSameText)
{
    Entry odd = sampleEntry(u"\"따옴표\" \\ 😀"_qs);
    odd.urls.clear();
    const QList<QList<Entry>> lists {{}, {sampleEntry(u"Shop"_qs)}, {sampleEntry(u"Shop"_qs), odd}};
    for (const QList<Entry>& entries : lists) {
        saveEntries(folder, keychain, entries);
        const auto written = Crypto::openGcm(key(), readAll(kEntriesFileName));
        QList<QByteArray> encoded;
        for (const Entry& entry : entries) {
            encoded.append(entry.encoded());
        }
        saveEncodedEntries(folder, key(), encoded);
        EXPECT_EQ(Crypto::openGcm(key(), readAll(kEntriesFileName)), written) << entries.size();
        EXPECT_EQ(loadEntries(folder, keychain), entries);
    }
}

TEST_F(AutofillSharedFiles, AnEmptyEntryListIsWrittenAnEmptyQueueIsDeleted)
{
    saveEntries(folder, keychain, {sampleEntry(u"Shop"_qs)});
    saveEntries(folder, keychain, {});
    EXPECT_EQ(Crypto::openGcm(key(), readAll(kEntriesFileName)), QByteArray("[]"));
    EXPECT_TRUE(loadEntries(folder, keychain).isEmpty());

    saveNewLogins(folder, keychain, {sampleLogin(1)});
    EXPECT_EQ(loadNewLogins(folder, keychain).size(), 1);
    saveNewLogins(folder, keychain, {});
    EXPECT_FALSE(QFile::exists(path(kNewLoginsFileName)));
    EXPECT_TRUE(loadNewLogins(folder, keychain).isEmpty());
    saveNewLogins(folder, keychain, {}); // deleting a missing file is fine

    const QList<NewPasskey> passkeys {
        {samplePasskey(u"a.test"_qs), std::nullopt}, {samplePasskey(u"b.test"_qs), QUuid::createUuid()}};
    saveNewPasskeys(folder, keychain, passkeys);
    EXPECT_EQ(loadNewPasskeys(folder, keychain), passkeys);
    saveNewPasskeys(folder, keychain, {});
    EXPECT_FALSE(QFile::exists(path(kNewPasskeysFileName)));
}

TEST_F(AutofillSharedFiles, AnEmptyQueueNeedsNoKey)
{
    writeAll(kNewLoginsFileName, "left over");
    saveNewLogins(folder, keychain, {});
    EXPECT_FALSE(QFile::exists(path(kNewLoginsFileName)));
    EXPECT_TRUE(keychain.items().empty());
}

TEST_F(AutofillSharedFiles, WithoutAKeyNothingReadsAndReadersMakeNone)
{
    FakeKeychain other;
    saveEntries(folder, other, {sampleEntry(u"Shop"_qs)});
    saveNewLogins(folder, other, {sampleLogin(1)});
    EXPECT_TRUE(loadEntries(folder, keychain).isEmpty());
    EXPECT_TRUE(loadNewLogins(folder, keychain).isEmpty());
    EXPECT_TRUE(loadNewPasskeys(folder, keychain).isEmpty());
    EXPECT_TRUE(keychain.items().empty());
}

TEST_F(AutofillSharedFiles, WithoutAGroupFolderNothingHappens)
{
    writeAll(u"blocker"_qs, "a file where the folder should be");
    const GroupFolder missing(path(u"blocker"_qs) + u"/group"_qs);
    ASSERT_FALSE(missing.isAvailable());
    EXPECT_FALSE(containerFileURL(missing, kEntriesFileName));
    EXPECT_EQ(containerFileURL(folder, kNewPasskeysFileName), path(kNewPasskeysFileName));
    saveEntries(missing, keychain, {sampleEntry(u"Shop"_qs)});
    EXPECT_FALSE(appendNewLogins(missing, keychain, {sampleLogin(1)}));
    EXPECT_TRUE(loadEntries(missing, keychain).isEmpty());
    EXPECT_TRUE(keychain.items().empty());
}

TEST_F(AutofillSharedFiles, DamagedFilesReadAsEmpty)
{
    const QList<Entry> entries {sampleEntry(u"Shop"_qs)};
    saveEntries(folder, keychain, entries);
    const QByteArray good = readAll(kEntriesFileName);
    ASSERT_EQ(loadEntries(folder, keychain), entries);

    auto flipped = [&](qsizetype at) {
        QByteArray b = good;
        b[at] = char(b[at] ^ 0x01);
        return b;
    };
    auto sealed = [&](const QByteArray& plaintext) { return *Crypto::sealGcm(key(), plaintext); };
    Json::Value withoutOwner = entries.first().toJson();
    withoutOwner.erase("owner");
    Json::Value oneBad = Json::Value::array({entries.first().toJson(), withoutOwner});

    const std::vector<std::pair<const char*, QByteArray>> damaged = {
        {"empty file", {}},
        {"27 bytes", good.left(27)},
        {"28 bytes", good.left(28)},
        {"cut short", good.left(good.size() - 1)},
        {"nonce changed", flipped(0)},
        {"ciphertext changed", flipped(20)},
        {"tag changed", flipped(good.size() - 1)},
        {"longer", good + 'x'},
        {"other key", *Crypto::sealGcm(Crypto::randomBytes(32), Crypto::openGcm(key(), good).value())},
        {"not JSON", sealed("[{")},
        {"not an array", sealed(Json::dump(entries.first().toJson()))},
        {"one entry without owner", sealed(Json::dump(Json::Value::array({withoutOwner})))},
        {"one good one bad", sealed(Json::dump(oneBad))},
    };
    for (const auto& [what, bytes] : damaged) {
        writeAll(kEntriesFileName, bytes);
        EXPECT_TRUE(loadEntries(folder, keychain).isEmpty()) << what;
    }
    // Readers take any valid JSON layout.
    writeAll(kEntriesFileName, sealed(" [\n" + Json::dump(entries.first().toJson()) + "\n] "));
    EXPECT_EQ(loadEntries(folder, keychain), entries);
}

TEST_F(AutofillSharedFiles, AFailedSaveLeavesTheFile)
{
    const QList<Entry> entries {sampleEntry(u"Shop"_qs)};
    saveEntries(folder, keychain, entries);
    const QByteArray before = readAll(kEntriesFileName);
    keychain.items()[kKeyAccount] = QByteArray(20, 'k'); // no usable key
    saveEntries(folder, keychain, {sampleEntry(u"Mail"_qs)});
    EXPECT_EQ(readAll(kEntriesFileName), before);
}

TEST_F(AutofillSharedFiles, QueueAppendAndRemoveKeepWhatWasQueuedSince)
{
    const NewLogin a = sampleLogin(1), b = sampleLogin(2), c = sampleLogin(3);
    EXPECT_TRUE(appendNewLogins(folder, keychain, {a}));
    EXPECT_TRUE(appendNewLogins(folder, keychain, {b, a}));
    const QList<NewLogin> taken = loadNewLogins(folder, keychain);
    EXPECT_EQ(taken, (QList<NewLogin> {a, b, a}));
    EXPECT_TRUE(appendNewLogins(folder, keychain, {c})); // queued while the taken ones are put away
    removeNewLogins(folder, keychain, {a, b});
    EXPECT_EQ(loadNewLogins(folder, keychain), (QList<NewLogin> {a, c}));
    removeNewLogins(folder, keychain, {a, c});
    EXPECT_FALSE(QFile::exists(path(kNewLoginsFileName)));

    const NewPasskey p {samplePasskey(u"a.test"_qs), std::nullopt},
        q {samplePasskey(u"b.test"_qs), QUuid::createUuid()};
    EXPECT_TRUE(appendNewPasskeys(folder, keychain, {p}));
    EXPECT_TRUE(appendNewPasskeys(folder, keychain, {q}));
    removeNewPasskeys(folder, keychain, {p});
    EXPECT_EQ(loadNewPasskeys(folder, keychain), QList<NewPasskey> {q});
    removeNewPasskeys(folder, keychain, {q});
    EXPECT_FALSE(QFile::exists(path(kNewPasskeysFileName)));
}

TEST_F(AutofillSharedFiles, ChangeRewritesTheQueueUnderTheLock)
{
    // Nothing to change: nothing written, no key made.
    EXPECT_TRUE(changeNewLogins(folder, keychain, [](QList<NewLogin>&) {}));
    EXPECT_FALSE(QFile::exists(path(kNewLoginsFileName)));
    EXPECT_TRUE(keychain.items().isEmpty());

    const NewLogin a = sampleLogin(1), b = sampleLogin(2);
    NewLogin newer = sampleLogin(3);
    newer.username = a.username;
    appendNewLogins(folder, keychain, {a, b});
    // A saved login replaces the queued one of the same site and user.
    EXPECT_TRUE(changeNewLogins(folder, keychain, [&](QList<NewLogin>& queue) {
        queue.removeIf([&](const NewLogin& l) { return l.site == newer.site && l.username == newer.username; });
        queue.append(newer);
    }));
    EXPECT_EQ(loadNewLogins(folder, keychain), (QList<NewLogin> {b, newer}));
    EXPECT_TRUE(changeNewLogins(folder, keychain, [](QList<NewLogin>& queue) { queue.clear(); }));
    EXPECT_FALSE(QFile::exists(path(kNewLoginsFileName)));
}

TEST_F(AutofillSharedFiles, RemovingFromAnUnreadableQueueLeavesIt)
{
    appendNewLogins(folder, keychain, {sampleLogin(1)});
    const QList<NewLogin> taken = loadNewLogins(folder, keychain);
    keychain.script(FakeKeychain::Operation::find, Keychain::Status::failure); // cannot answer for now
    removeNewLogins(folder, keychain, taken);
    EXPECT_EQ(loadNewLogins(folder, keychain), taken);
}

// A passkey queue that exists but cannot be read may hold the only copy of a key: appending leaves
// it byte for byte and says so; an absent queue is simply begun.
TEST_F(AutofillSharedFiles, AppendingToAnUnreadablePasskeyQueueLeavesIt)
{
    const NewPasskey p {samplePasskey(u"a.test"_qs), std::nullopt};
    EXPECT_TRUE(appendNewPasskeys(folder, keychain, {p}));
    const QByteArray good = readAll(kNewPasskeysFileName);
    for (const QByteArray& bytes : {QByteArray("garbage"), *Crypto::sealGcm(Crypto::randomBytes(32), "[]")}) {
        writeAll(kNewPasskeysFileName, bytes);
        EXPECT_FALSE(appendNewPasskeys(folder, keychain, {p}));
        EXPECT_EQ(readAll(kNewPasskeysFileName), bytes);
    }
    writeAll(kNewPasskeysFileName, good);
    keychain.script(FakeKeychain::Operation::find, Keychain::Status::failure); // the key cannot be read now
    EXPECT_FALSE(appendNewPasskeys(folder, keychain, {p}));
    EXPECT_EQ(readAll(kNewPasskeysFileName), good);
}

// Two processes append while this one drains: every login ends up taken exactly once. The first
// append of a fresh installation also races for the key.
TEST_F(AutofillSharedFiles, ConcurrentAppendsAndDrainLoseNothing)
{
    FileKeychain keychain = FileKeychain::inFolder(home.filePath(u"keychain"_qs));
    constexpr int kChildren = 2;
    constexpr int kPerChild = 40;
    std::vector<pid_t> children;
    for (int child = 0; child < kChildren; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int n = 0; n < kPerChild; ++n) {
                ok = appendNewLogins(folder, keychain, {sampleLogin(child * 1000 + n)}) && ok;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    QStringList takenTitles;
    int running = kChildren;
    while (true) {
        const QList<NewLogin> queued = loadNewLogins(folder, keychain);
        for (const NewLogin& login : queued) {
            takenTitles.append(login.title);
        }
        removeNewLogins(folder, keychain, queued);
        if (running == 0 && queued.isEmpty()) {
            break;
        }
        int status = 0;
        while (running > 0 && waitpid(-1, &status, WNOHANG) > 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            --running;
        }
    }
    QStringList expected;
    for (int child = 0; child < kChildren; ++child) {
        for (int n = 0; n < kPerChild; ++n) {
            expected.append(u"Shop %1"_qs.arg(child * 1000 + n));
        }
    }
    takenTitles.sort();
    expected.sort();
    EXPECT_EQ(takenTitles, expected);
    EXPECT_FALSE(QFile::exists(path(kNewLoginsFileName)));
}

// Python's cryptography is an independent reader and writer of the sealed box.
class AutofillSharedPython : public AutofillSharedFiles
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(kPython)) {
            QLT_SKIP_OR_FAIL_IN_CI() << "no " << kPython.toStdString();
        }
        QProcess probe;
        probe.start(kPython, {u"-c"_qs, u"import cryptography.hazmat.primitives.ciphers.aead"_qs});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
            QLT_SKIP_OR_FAIL_IN_CI() << "python3-cryptography is not installed";
        }
        ASSERT_TRUE(autofillKey(fileKeychain, true));
    }

    // Runs the script with the keychain file of the key as its first argument; gives standard output.
    QByteArray python(const char* script, const QStringList& args)
    {
        QProcess p;
        const QString keyFile = fileKeychain.folder() + u'/' + kKeyAccount;
        p.start(kPython, QStringList {u"-c"_qs, QString::fromUtf8(script), keyFile} + args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    const QString kPython = u"/usr/bin/python3"_qs;
    FileKeychain fileKeychain = FileKeychain::inFolder(home.filePath(u"keychain"_qs));
};

TEST_F(AutofillSharedPython, PythonOpensOurFile)
{
    const QList<Entry> entries {sampleEntry(u"Shop"_qs), sampleEntry(u"비밀 메일"_qs)};
    saveEntries(folder, fileKeychain, entries);
    const QByteArray out = python(R"(
import json, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = open(sys.argv[1], 'rb').read()
box = open(sys.argv[2], 'rb').read()
plain = AESGCM(key).decrypt(box[:12], box[12:], None)
print(json.dumps(json.loads(plain), ensure_ascii=False))
)",
        {path(kEntriesFileName)});
    const auto document = Json::parse(out);
    ASSERT_TRUE(document && document->is_array() && document->size() == 2) << out.toStdString();
    EXPECT_EQ(Entry::fromJson((*document)[0]), entries[0]);
    EXPECT_EQ(Entry::fromJson((*document)[1]), entries[1]);
}

TEST_F(AutofillSharedPython, WeOpenPythonsFile)
{
    const Entry e = sampleEntry(u"Shop"_qs);
    const NewLogin login = sampleLogin(7);
    python(R"(
import json, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = open(sys.argv[1], 'rb').read()
for name, text in ((sys.argv[2], sys.argv[3]), (sys.argv[4], sys.argv[5])):
    nonce = os.urandom(12)
    plain = json.dumps(json.loads(text), indent=2).encode()
    open(name, 'wb').write(nonce + AESGCM(key).encrypt(nonce, plain, None))
)",
        {path(kEntriesFileName), QString::fromUtf8(Json::dump(Json::Value::array({e.toJson()}))),
            path(kNewLoginsFileName), QString::fromUtf8(Json::dump(Json::Value::array({login.toJson()})))});
    EXPECT_EQ(loadEntries(folder, fileKeychain), QList<Entry> {e});
    EXPECT_EQ(loadNewLogins(folder, fileKeychain), QList<NewLogin> {login});
}

} // namespace
