// What the writes derive from items is kept until an item changes, and nothing is kept by work
// that began before the memos were cleared (a lock clears them: they hold passwords).
#include "core/queries/ItemMemos.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

AutofillShared::Entry entry(const QString& password)
{
    AutofillShared::Entry made;
    made.id = QUuid::fromString(QStringLiteral("{5b0f9a5e-6f3d-4d0b-9d2e-0a1b2c3d4e5f}"));
    made.title = QStringLiteral("메일");
    made.username = QStringLiteral("kim");
    made.password = password;
    made.urls = {QStringLiteral("https://www.Mail.test/login"), QStringLiteral("mail.test"), QString()};
    return made;
}

struct Counting
{
    int calls = 0;
    QStringList lastHosts;
    ItemMemos::MakeIdentities make()
    {
        return [this](const AutofillShared::Entry& entry, const QStringList& hosts) {
            ++calls;
            lastHosts = hosts;
            return QList<CredentialIdentity> {
                {CredentialIdentity::Type::password, hosts.value(0), entry.username, entry.password, {}, {}}};
        };
    }
};

TEST(ItemMemos, IdentitiesAreMadeAgainOnlyForAChangedEntry)
{
    ItemMemos memos;
    Counting counting;
    const auto first = memos.identities({entry(QStringLiteral("a"))}, counting.make(), memos.epoch());
    EXPECT_EQ(counting.lastHosts, QStringList {QStringLiteral("mail.test")});
    memos.identities({entry(QStringLiteral("a"))}, counting.make(), memos.epoch());
    EXPECT_EQ(counting.calls, 1);
    const auto changed = memos.identities({entry(QStringLiteral("b"))}, counting.make(), memos.epoch());
    EXPECT_EQ(counting.calls, 2);
    EXPECT_EQ(changed.first().recordIdentifier, QStringLiteral("b"));
    EXPECT_EQ(first.first().recordIdentifier, QStringLiteral("a"));
}

// An entry's JSON is encoded once and handed out again (the same bytes, not a copy) until the
// entry changes; its identities, kept beside it, do not undo it.
TEST(ItemMemos, EntryJsonIsEncodedAgainOnlyForAChangedEntry)
{
    ItemMemos memos;
    const AutofillShared::Entry a = entry(QStringLiteral("a"));
    const QList<QByteArray> first = memos.encodedEntries({a}, memos.epoch());
    ASSERT_EQ(first, QList<QByteArray> {a.encoded()});
    EXPECT_EQ(memos.encodedEntries({a}, memos.epoch()).first().constData(), first.first().constData());

    const AutofillShared::Entry b = entry(QStringLiteral("b"));
    const QList<QByteArray> changed = memos.encodedEntries({b}, memos.epoch());
    EXPECT_EQ(changed, QList<QByteArray> {b.encoded()});
    Counting counting;
    memos.identities({b}, counting.make(), memos.epoch());
    memos.identities({b}, counting.make(), memos.epoch());
    EXPECT_EQ(counting.calls, 1);
    EXPECT_EQ(memos.encodedEntries({b}, memos.epoch()).first().constData(), changed.first().constData());
}

TEST(ItemMemos, WorkBegunBeforeAClearKeepsNothing)
{
    ItemMemos memos;
    Counting counting;
    Item item(QStringLiteral("메일"));
    item.password = QStringLiteral("secret");
    const quint64 before = memos.epoch();
    memos.clear();

    // Begun before the clear: the answers are whole, and made again every time.
    EXPECT_EQ(memos.jsonList({item}, before), QList<QByteArray> {item.encoded()});
    memos.identities({entry(QStringLiteral("a"))}, counting.make(), before);
    memos.identities({entry(QStringLiteral("a"))}, counting.make(), before);
    EXPECT_EQ(counting.calls, 2);
    const QList<QByteArray> encoded = memos.encodedEntries({entry(QStringLiteral("a"))}, before);
    EXPECT_EQ(encoded, QList<QByteArray> {entry(QStringLiteral("a")).encoded()});
    EXPECT_NE(
        memos.encodedEntries({entry(QStringLiteral("a"))}, before).first().constData(), encoded.first().constData());

    // Begun after it: kept.
    memos.identities({entry(QStringLiteral("a"))}, counting.make(), memos.epoch());
    memos.identities({entry(QStringLiteral("a"))}, counting.make(), memos.epoch());
    EXPECT_EQ(counting.calls, 3);
    EXPECT_EQ(memos.jsonList({item}), QList<QByteArray> {item.encoded()});
}

// The search texts of an item are kept while what they are made from stands (not the whole item),
// and made again when a searched part changes: always as folding the item afresh gives them.
TEST(ItemMemos, SearchTextsAreMadeAgainOnlyWhenASearchedPartChanges)
{
    const auto foldedAs = [](const ItemSearchTexts& texts) {
        QStringList all;
        for (const auto& [kind, text] : texts.texts()) {
            all << QString::number(kind) + text.toString();
        }
        return all;
    };
    Item base(QStringLiteral("Mail Box"));
    base.username = QStringLiteral("KIM");
    base.urls = {QStringLiteral("https://www.Mail.test/login")};
    base.tags = {QStringLiteral("Work")};
    base.notes = QStringLiteral("Front Door");
    base.extra = {Field {QUuid::createUuid(), QStringLiteral("PIN"), QStringLiteral("Shown"), false, std::nullopt}};
    struct Case
    {
        const char* change;
        std::function<void(Item&)> apply;
        bool searched;
    };
    const QList<Case> cases {
        {"title", [](Item& item) { item.title = QStringLiteral("Other"); }, true},
        {"user name", [](Item& item) { item.username = QStringLiteral("Lee"); }, true},
        {"address", [](Item& item) { item.urls.append(QStringLiteral("B.test")); }, true},
        {"tag", [](Item& item) { item.tags = {QStringLiteral("Home")}; }, true},
        {"notes", [](Item& item) { item.notes = QStringLiteral("Back"); }, true},
        {"field value", [](Item& item) { item.extra[0].value = QStringLiteral("Other"); }, true},
        {"field made secret", [](Item& item) { item.extra[0].secret = true; }, true},
        {"password", [](Item& item) { item.password = QStringLiteral("new"); }, false},
        {"favourite", [](Item& item) { item.favorite = true; }, false},
        {"history", [](Item& item) { item.passwordHistory = {QStringLiteral("old")}; }, false},
    };
    const QLocale locale;
    for (const Case& c : cases) {
        ItemMemos memos;
        const ItemSearchTexts first = memos.searchTexts(base, locale);
        Item changed = base;
        c.apply(changed);
        const ItemSearchTexts& now = memos.searchTexts(changed, locale);
        EXPECT_EQ(foldedAs(now), foldedAs(ItemSearchTexts::of(changed, locale))) << c.change;
        // Kept: the very texts of the first fold, not folded again.
        EXPECT_EQ(now.text.constData() == first.text.constData(), !c.searched) << c.change;
    }
}

// Many items without a memo (the first save after an open) are encoded on several threads, and
// many are compared with their memos on several threads: the list is the plain encoding of every
// item, in order, through changes, additions and removals, and the kept JSON is reused after.
TEST(ItemMemos, ManyItemsEncodedTogetherAsOneByOne)
{
    QList<Item> items;
    for (int i = 0; i < 9'000; ++i) {
        Item item(QStringLiteral("항목 %1").arg(i));
        item.password = QStringLiteral("pw%1").arg(i);
        item.urls = {QStringLiteral("https://site%1.test/").arg(i)};
        item.extra = {Field {QUuid::createUuid(), QStringLiteral("PIN"), QString::number(i), i % 2 == 0, std::nullopt}};
        items.append(item);
    }
    const auto plain = [](const QList<Item>& list) {
        QList<QByteArray> encoded;
        for (const Item& item : list) {
            encoded.append(item.encoded());
        }
        return encoded;
    };
    struct Case
    {
        const char* change;
        std::function<void(QList<Item>&)> apply;
    };
    const QList<Case> cases {
        {"none", [](QList<Item>&) {}},
        {"one changed", [](QList<Item>& list) { list[1'500].notes = QStringLiteral("바뀜"); }},
        {"one added", [](QList<Item>& list) { list.insert(10, Item(QStringLiteral("새 항목"))); }},
        {"one removed", [](QList<Item>& list) { list.removeAt(2'000); }},
        {"the last changed", [](QList<Item>& list) { list.last().title = QStringLiteral("끝"); }},
        {"every other changed",
            [](QList<Item>& list) {
                for (qsizetype i = 0; i < list.size(); i += 2) {
                    list[i].favorite = !list[i].favorite;
                }
            }},
    };
    ItemMemos memos;
    for (const Case& c : cases) {
        c.apply(items);
        EXPECT_EQ(memos.jsonList(items, memos.epoch()), plain(items)) << c.change;
        // Work of another epoch: whole, and kept nowhere.
        EXPECT_EQ(memos.jsonList(items, memos.epoch() + 1), plain(items)) << c.change;
    }
    const QList<QByteArray> first = memos.jsonList(items);
    const QList<QByteArray> again = memos.jsonList(items);
    EXPECT_EQ(first.first().constData(), again.first().constData());
}

} // namespace
