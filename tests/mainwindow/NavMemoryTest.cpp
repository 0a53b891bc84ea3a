/*
 * Checks how navigation state is saved and restored, using settings in memory and a clock that
 * moves only when told. A change in a NavMemory writes the whole state with its time as JSON under
 * one key; a new NavMemory over the same settings plays the next start of the program and takes
 * the state back if it is readable and less than an hour old. The last test covers the JSON form
 * of a single PhoneRoute on its own.
 */
#include "mainwindow/NavMemory.h"

#include "support/clock/VirtualClock.h"
#include "support/fakes/MemorySettingsStore.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

const QUuid kFirst = QUuid::fromString(QStringLiteral("{6F1C2A4E-1B7D-4C2A-9E55-0A1B2C3D4E5F}"));
const QUuid kSecond = QUuid::fromString(QStringLiteral("{0F0E0D0C-0B0A-4908-8706-050403020100}"));

class NavMemoryTest : public ::testing::Test
{
protected:
    QByteArray stored() const { return settings.dataValue(NavMemory::kKey); }
    // Dereferences the parse result unchecked, so call it only once valid JSON has been stored.
    Json::Value storedJson() const { return *Json::parse(stored()); }

    // Writes a saved state as an earlier process would have, `age` seconds before now.
    void saveEarlier(double age, const std::optional<SidebarFilter>& filter, const QSet<QUuid>& selection,
        const QList<PhoneRoute>& path = {})
    {
        // A negative age puts the saved time into the future.
        const NavMemory::Saved saved {path, filter, selection, clock.now().addingSeconds(-age)};
        settings.setValue(NavMemory::kKey, Json::dump(saved.toJson()));
    }

    // Settings and clock outlive each NavMemory in a test, so a second one sees what was stored
    // before it.
    MemorySettingsStore settings;
    VirtualClock clock;
};

TEST_F(NavMemoryTest, EveryChangeIsWrittenWithTheTimeOfTheChange)
{
    NavMemory nav(settings, clock);
    EXPECT_TRUE(stored().isEmpty()) << "a fresh start writes nothing";

    QSignalSpy filterChanged(&nav, &NavMemory::filterChanged);
    nav.setFilter(SidebarFilter(SidebarFilter::Case::favorites));
    EXPECT_EQ(filterChanged.count(), 1);
    // Compares raw bytes, which pins the order of the keys and shows that an empty path and an
    // empty selection are still written.
    EXPECT_TRUE(stored().startsWith(R"({"path":[],"filter":{"favorites":{}},"selection":[],"at":)")) << stored().data();
    EXPECT_EQ(storedJson()["at"].get<double>(), clock.now().sinceReference);

    // Moves time on, so that the next check fails if the selection were written with the old time.
    clock.advanceSeconds(5);
    nav.setSelection({kFirst});
    EXPECT_EQ(storedJson()["at"].get<double>(), clock.now().sinceReference);
    // Ids are stored in upper case without braces.
    EXPECT_EQ(storedJson()["selection"], Json::Value::array({"6F1C2A4E-1B7D-4C2A-9E55-0A1B2C3D4E5F"}));

    nav.setFilter(std::nullopt);
    EXPECT_FALSE(storedJson().contains("filter")) << "no filter leaves the key out";
}

TEST_F(NavMemoryTest, ARecentStateComesBackAndAnHourOldOneDoesNot)
{
    struct Case
    {
        double age;
        bool restored;
    };
    // The limit is exclusive: 3599.999 seconds still restores, 3600 does not. An age of -600 means
    // a time ten minutes ahead, as after the clock was set back, and that restores too.
    for (const Case& c : {Case {0, true}, Case {3599, true}, Case {3599.999, true}, Case {3600, false},
             Case {86400, false}, Case {-600, true}}) {
        SCOPED_TRACE(c.age);
        const auto filter = SidebarFilter::vault(QStringLiteral("p|__defaultOwner__|vault-A"));
        const QList<PhoneRoute> path {PhoneRoute::kind(ItemKind::card), PhoneRoute::trash()};
        saveEarlier(c.age, filter, {kFirst, kSecond}, path);
        const QByteArray before = stored();

        NavMemory nav(settings, clock);
        if (c.restored) {
            EXPECT_EQ(nav.filter(), filter);
            EXPECT_EQ(nav.selection(), (QSet<QUuid> {kFirst, kSecond}));
            EXPECT_EQ(nav.path(), path);
        } else {
            EXPECT_EQ(nav.filter(), std::nullopt);
            EXPECT_TRUE(nav.selection().isEmpty());
            EXPECT_TRUE(nav.path().isEmpty());
        }
        // Writing on restore would renew the time, and repeated starts could then keep an old
        // state alive past the hour.
        EXPECT_EQ(stored(), before) << "restoring saves nothing, so the saved time stays";
    }
}

TEST_F(NavMemoryTest, UnreadableStatesRestoreNothingAndAreReplacedAtTheNextChange)
{
    const double now = clock.now().sinceReference;
    const QByteArray selection = R"("selection":["6F1C2A4E-1B7D-4C2A-9E55-0A1B2C3D4E5F"])";
    // The time is current, so age cannot be the reason for refusing a state; 17 significant digits
    // bring a double back exactly.
    const QByteArray at = R"("at":)" + QByteArray::number(now, 'g', 17);
    // One bad part spoils the whole state. Most of these hold a valid selection that must still be
    // dropped, for instance beside an unknown kind "car" in the filter. The bad paths are a route
    // with two cases at once, one with none, and one whose payload is missing.
    for (const QByteArray& bytes : {
             QByteArray("not json"),
             QByteArray(R"({"path":[],)" + selection + "}"), // no "at"
             QByteArray(R"({)" + selection + "," + at + "}"), // no "path"
             QByteArray(R"({"path":[{"vault":{"_0":"p|o|z"},"trash":{}}],)" + selection + "," + at + "}"),
             QByteArray(R"({"path":[{}],)" + selection + "," + at + "}"),
             QByteArray(R"({"path":[{"kind":{}}],)" + selection + "," + at + "}"),
             QByteArray(R"({"path":[],"filter":{"kind":{"_0":"car"}},)" + selection + "," + at + "}"),
             QByteArray(R"({"path":[],"selection":["not an id"],)" + at + "}"),
         }) {
        SCOPED_TRACE(bytes.toStdString());
        settings.setValue(NavMemory::kKey, bytes);
        NavMemory nav(settings, clock);
        EXPECT_TRUE(nav.selection().isEmpty());
        EXPECT_EQ(nav.filter(), std::nullopt);
        EXPECT_EQ(stored(), bytes) << "left as it was until the next change";
        // The next change must get past the unreadable bytes and leave a state that can be read.
        nav.setSelection({kSecond});
        EXPECT_EQ(NavMemory::Saved::fromJson(storedJson())->selection, QSet<QUuid> {kSecond});
    }
}

TEST_F(NavMemoryTest, NullFilterAndExtraPayloadKeysAreRead)
{
    const double now = clock.now().sinceReference;
    // Reading is more lenient than writing: the extra key "other" is ignored, a lower-case id
    // matches kFirst, and a null filter means the same as an absent one.
    settings.setValue(NavMemory::kKey,
        R"({"path":[{"check":{"_0":"weak","other":1}},{"item":{"_0":"6f1c2a4e-1b7d-4c2a-9e55-0a1b2c3d4e5f"}}],)"
        R"("filter":null,"selection":[],"at":)"
            + QByteArray::number(now, 'g', 17) + "}");
    NavMemory nav(settings, clock);
    EXPECT_EQ(nav.path(), (QList<PhoneRoute> {PhoneRoute::check(QStringLiteral("weak")), PhoneRoute::item(kFirst)}));
    EXPECT_EQ(nav.filter(), std::nullopt);
}

TEST(PhoneRoute, JsonFormsRoundTripAndEqualityFollowsCaseAndPayload)
{
    // Each route is an object with the case as its only key and the payload under "_0"; trash has
    // no payload and keeps an empty object.
    const QList<std::pair<PhoneRoute, const char*>> forms {
        {PhoneRoute::vault(QStringLiteral("s|_abc|vault-1")), R"({"vault":{"_0":"s|_abc|vault-1"}})"},
        {PhoneRoute::kind(ItemKind::card), R"({"kind":{"_0":"card"}})"},
        {PhoneRoute::check(QStringLiteral("reused")), R"({"check":{"_0":"reused"}})"},
        {PhoneRoute::trash(), R"({"trash":{}})"},
        {PhoneRoute::item(kFirst), R"({"item":{"_0":"6F1C2A4E-1B7D-4C2A-9E55-0A1B2C3D4E5F"}})"},
    };
    // Both directions are checked against the same text, so writer and reader cannot drift apart
    // together.
    for (const auto& [route, json] : forms) {
        EXPECT_EQ(Json::dump(route.toJson()), QByteArray(json));
        EXPECT_EQ(PhoneRoute::fromJson(*Json::parse(json)), route);
    }
    EXPECT_NE(PhoneRoute::vault(QStringLiteral("a")), PhoneRoute::check(QStringLiteral("a")));
    // Payloads are compared with regard to case.
    EXPECT_NE(PhoneRoute::vault(QStringLiteral("a")), PhoneRoute::vault(QStringLiteral("A")));
    // Equal routes must hash alike, or hashed containers would not find them.
    EXPECT_EQ(qHash(PhoneRoute::kind(ItemKind::wifi)), qHash(PhoneRoute::kind(ItemKind::wifi)));
    // The value of a case must be an object, even for trash, and below, a vault's payload must be
    // a string.
    EXPECT_EQ(PhoneRoute::fromJson(*Json::parse(R"({"trash":1})")), std::nullopt);
    EXPECT_EQ(PhoneRoute::fromJson(*Json::parse(R"({"vault":{"_0":3}})")), std::nullopt);
}

} // namespace
