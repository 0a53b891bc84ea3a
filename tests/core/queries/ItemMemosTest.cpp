// What the writes derive from items is kept until an item changes, and nothing is kept by work
// that began before the memos were cleared (a lock clears them: they hold passwords).
#include "core/queries/ItemMemos.h"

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

    // Begun after it: kept.
    memos.identities({entry(QStringLiteral("a"))}, counting.make(), memos.epoch());
    memos.identities({entry(QStringLiteral("a"))}, counting.make(), memos.epoch());
    EXPECT_EQ(counting.calls, 3);
    EXPECT_EQ(memos.jsonList({item}), QList<QByteArray> {item.encoded()});
}

} // namespace
