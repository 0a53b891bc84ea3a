#include "shared/browser/AutofillModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

Passkey passkey(const QString& rpID, const QByteArray& credentialID)
{
    Passkey key;
    key.rpID = rpID;
    key.credentialID = credentialID;
    return key;
}

AutofillShared::Entry entry(const QString& title, const QStringList& urls, const QList<Passkey>& passkeys = {})
{
    AutofillShared::Entry e;
    e.id = QUuid::createUuid();
    e.title = title;
    e.urls = urls;
    e.passkeys = passkeys;
    return e;
}

QStringList titles(const QList<AutofillShared::Entry>& entries)
{
    QStringList result;
    for (const auto& e : entries) {
        result << e.title;
    }
    return result;
}

TEST(AutofillModel, StartsEmptyAndSignalsItsPublishedFields)
{
    AutofillModel model;
    EXPECT_TRUE(model.entries().isEmpty());
    EXPECT_FALSE(model.unlocked());
    EXPECT_FALSE(model.codeMode);
    EXPECT_FALSE(model.passkeyRequest || model.registration || model.preselect || model.preselectPasskey);

    QSignalSpy entriesSpy(&model, &AutofillModel::entriesChanged);
    QSignalSpy unlockedSpy(&model, &AutofillModel::unlockedChanged);
    model.setEntries({entry("item 10", {}), entry("Item 2", {}), entry("apple", {}), entry("Banana", {})});
    model.setUnlocked(true);
    EXPECT_EQ(entriesSpy.count(), 1);
    EXPECT_EQ(unlockedSpy.count(), 1);
    EXPECT_TRUE(model.unlocked());
    // Localized order: letter case ignored, numbers by value.
    EXPECT_EQ(titles(model.entries()), QStringList({"apple", "Banana", "Item 2", "item 10"}));
}

TEST(AutofillModel, MatchesEntriesByRequestedHosts)
{
    AutofillModel model;
    model.setEntries({
        entry("a", {"https://login.example.org/path"}),
        entry("b", {"example.org"}),
        entry("c", {"https://accounts.shop.test"}),
        entry("d", {"other.test", "www.shop.test"}),
        entry("e", {""}),
    });
    EXPECT_TRUE(model.matchingEntries().isEmpty()); // no domains (an identity was picked)
    EXPECT_EQ(model.site(), QString());

    // A relying party with capitals is reduced to its host before matching.
    model.domains = {"", "Login.Example.ORG"};
    EXPECT_EQ(model.site(), QStringLiteral("Login.Example.ORG"));
    EXPECT_EQ(titles(model.matchingEntries()), QStringList({"a", "b"}));

    // Subdomain and parent both match; each entry once, in entry order.
    model.domains = {"shop.test", "pay.shop.test"};
    EXPECT_EQ(titles(model.matchingEntries()), QStringList({"c", "d"}));
    EXPECT_EQ(model.site(), QStringLiteral("shop.test"));
}

TEST(AutofillModel, OffersPasskeysOfExactlyTheRequestedRelyingParty)
{
    AutofillModel model;
    const Passkey first = passkey("example.org", "id-1");
    const Passkey second = passkey("example.org", "id-2");
    const Passkey capitals = passkey("Example.org", "id-3");
    const Passkey other = passkey("other.test", "id-4");
    model.setEntries({entry("a", {}, {first, other, second}), entry("b", {}, {capitals}), entry("c", {}, {first})});
    EXPECT_TRUE(model.passkeyCandidates().isEmpty()); // no passkey request

    model.passkeyRequest = AutofillModel::PasskeyRequest {"example.org", "hash", {}};
    const auto all = model.passkeyCandidates();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].first.title, "a");
    EXPECT_EQ(all[0].second, first);
    EXPECT_EQ(all[1].second, second);
    EXPECT_EQ(all[2].first.title, "c");

    model.passkeyRequest->allowed = {"id-2", "id-3"};
    const auto allowed = model.passkeyCandidates();
    ASSERT_EQ(allowed.size(), 1);
    EXPECT_EQ(allowed[0].second, second);
}

TEST(AutofillModel, PreselectsThePickedPasskeyOrEntry)
{
    AutofillModel model;
    const Passkey key = passkey("example.org", "id-1");
    const AutofillShared::Entry withKey = entry("a", {}, {key});
    const AutofillShared::Entry plain = entry("b", {});
    model.setEntries({withKey, plain});
    EXPECT_FALSE(model.preselection().passkey || model.preselection().entry);

    model.passkeyRequest = AutofillModel::PasskeyRequest {"example.org", "hash", {"id-1"}};
    model.preselectPasskey = QByteArray("id-1");
    const auto picked = model.preselection();
    ASSERT_TRUE(picked.passkey);
    EXPECT_EQ(picked.passkey->first, withKey);
    EXPECT_EQ(picked.passkey->second, key);
    EXPECT_FALSE(picked.entry);

    // A passkey no longer in the file: nothing, so the list shows.
    model.preselectPasskey = QByteArray("gone");
    model.passkeyRequest->allowed = {"gone"};
    EXPECT_FALSE(model.preselection().passkey || model.preselection().entry);

    model.passkeyRequest.reset();
    model.preselectPasskey.reset();
    model.preselect = plain.id;
    EXPECT_EQ(model.preselection().entry, plain);
    model.preselect = QUuid::createUuid();
    EXPECT_FALSE(model.preselection().entry);
}

} // namespace
