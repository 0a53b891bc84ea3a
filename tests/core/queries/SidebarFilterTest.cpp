/*
 * Pins the stored JSON form of the sidebar filter, its equality and hash, and the text form in
 * which item ids are dragged and dropped. A filter is a case with a payload only for a vault or a
 * kind; in JSON it is an object keyed by the case name, with the payload under "_0". The drag
 * tests go both ways: ids are written as one prefixed, comma-separated text, and dropped texts are
 * read back into a set that takes only strictly written ids.
 */
#include "core/queries/SidebarFilter.h"

#include "core/queries/DragPayload.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using Case = SidebarFilter::Case;

// Text that does not parse and JSON of the wrong shape both end as nullopt.
std::optional<SidebarFilter> decode(const char* text)
{
    const auto value = Json::parse(QByteArray(text));
    return value ? SidebarFilter::fromJson(*value) : std::nullopt;
}

// The dump is compared byte for byte, so key names, spacing and unescaped Korean text are all part
// of the stored form.
TEST(SidebarFilterJson, EveryCaseRoundTripsInItsStoredForm)
{
    const std::pair<SidebarFilter, const char*> rows[] = {
        {SidebarFilter(Case::all), R"({"all":{}})"},
        {SidebarFilter(Case::favorites), R"({"favorites":{}})"},
        {SidebarFilter(Case::archived), R"({"archived":{}})"},
        {SidebarFilter::vault(QStringLiteral("p|__defaultOwner__|가람")),
            R"({"vault":{"_0":"p|__defaultOwner__|가람"}})"},
        {SidebarFilter::ofKind(ItemKind::card), R"({"kind":{"_0":"card"}})"},
        {SidebarFilter(Case::weak), R"({"weak":{}})"},
        {SidebarFilter(Case::reused), R"({"reused":{}})"},
        {SidebarFilter(Case::breached), R"({"breached":{}})"},
        {SidebarFilter(Case::trash), R"({"trash":{}})"},
    };
    for (const auto& [filter, json] : rows) {
        EXPECT_EQ(Json::dump(filter.toJson()), QByteArray(json));
        EXPECT_EQ(decode(json), filter) << json;
    }
}

TEST(SidebarFilterJson, DecodingFollowsTheShapeRules)
{
    EXPECT_EQ(decode(R"({"kind":{"_0":"wifi"}})"), SidebarFilter::ofKind(ItemKind::wifi));
    // A key that names no case is passed over, but two case names in one object are refused below,
    // since neither could be preferred.
    EXPECT_EQ(decode(R"({"all":{},"sortOrder":3})"), SidebarFilter(Case::all));
    // The payload of a case without one is not read.
    EXPECT_EQ(decode(R"({"trash":{"_0":12}})"), SidebarFilter(Case::trash));
    // Names are matched exactly: "Kind" is no case and "car" is no kind. A case that needs a
    // payload is refused when it is absent or of the wrong type.
    for (const char* bad : {R"({})", R"({"all":{},"trash":{}})", R"({"all":1})", R"({"kind":{"_0":"car"}})",
             R"({"kind":{}})", R"({"vault":{"_0":7}})", R"({"vault":{}})", R"({"vault":"p|a|b"})", R"([])", R"("all")",
             R"({"Kind":{"_0":"card"}})"}) {
        EXPECT_EQ(decode(bad), std::nullopt) << bad;
    }
}

TEST(SidebarFilterValue, EqualityAndHashFollowCaseAndPayload)
{
    const auto lower = SidebarFilter::vault(QStringLiteral("p|owner|zone"));
    const auto upper = SidebarFilter::vault(QStringLiteral("p|owner|Zone"));
    // A vault filter with an empty key is still a vault filter, so the case has to be compared and
    // not just the payload.
    EXPECT_NE(SidebarFilter(Case::all), SidebarFilter::vault(QString()));
    EXPECT_NE(lower, upper);
    EXPECT_NE(SidebarFilter::ofKind(ItemKind::card), SidebarFilter::ofKind(ItemKind::bank));
    EXPECT_EQ(lower, SidebarFilter::vault(QStringLiteral("p|owner|zone")));
    // A payload left over in a case that has none does not count.
    SidebarFilter stray(Case::weak);
    stray.vaultKey = QStringLiteral("x");
    EXPECT_EQ(stray, SidebarFilter(Case::weak));
    // Equal filters must hash alike, or a `QSet` could hold both and miss one when looking for the
    // other. The hash therefore has to leave out the stray payload as well.
    EXPECT_EQ(qHash(stray), qHash(SidebarFilter(Case::weak)));

    QSet<SidebarFilter> tags {SidebarFilter(Case::all), lower, upper, SidebarFilter::ofKind(ItemKind::card)};
    EXPECT_EQ(tags.size(), 4);
    EXPECT_TRUE(tags.contains(SidebarFilter::vault(QStringLiteral("p|owner|zone"))));
}

const QUuid a = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid b = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
const QUuid c = QUuid::fromString(QStringLiteral("16FD2706-8BAF-433B-82EB-8C7FADA847DA"));

TEST(DragPayloadText, SelectedRowCarriesTheSelectionElseItself)
{
    const QSet<QUuid> selection {a, b, c};
    const QString all = DragPayload::dragPayload(b, selection);
    ASSERT_TRUE(all.startsWith(QStringLiteral("QLT:")));
    // Four characters of prefix, three ids of 36 and two commas make 114. A set has no fixed
    // order, so the length, the commas and the way back are checked instead of the exact text.
    EXPECT_EQ(all.size(), 4 + 3 * 36 + 2);
    EXPECT_EQ(all.count(u','), 2);
    EXPECT_EQ(DragPayload::droppedItemIDs({all}), selection);

    // The dragged row is not in the selection, so it travels alone and the selection is ignored.
    EXPECT_EQ(DragPayload::dragPayload(c, {a, b}), QStringLiteral("QLT:16FD2706-8BAF-433B-82EB-8C7FADA847DA"));
    // Upper case without braces, whereas `QUuid::toString()` gives lower case with braces by
    // default.
    EXPECT_EQ(DragPayload::uuidStrings({a}), QStringList {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")});
}

TEST(DragPayloadText, DroppedTextsGiveOnlyStrictIds)
{
    const QString ta = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const QString tb = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    // The prefix is optional and taken off once: what is left of "QLT:QLT:" plus an id is no id,
    // and b comes from the text before it. Empty or bad pieces are skipped without spoiling their
    // neighbours. Lower case is accepted, but a space, braces or missing hyphens are not.
    // `QUuid::fromString` alone would let the braces through.
    const struct
    {
        QStringList dropped;
        QSet<QUuid> ids;
    } rows[] = {
        {{QStringLiteral("QLT:")}, {}},
        {{QString()}, {}},
        {{QStringLiteral("QLT:,,,")}, {}},
        {{QStringLiteral("QLT:") + ta + QStringLiteral(",,") + tb}, {a, b}},
        {{ta}, {a}},
        {{ta.toLower()}, {a}},
        {{QStringLiteral("QLT: ") + ta}, {}},
        {{QStringLiteral("{") + ta + QStringLiteral("}")}, {}},
        {{QString(ta).remove(u'-')}, {}},
        {{QStringLiteral("QLT:") + tb, QStringLiteral("QLT:QLT:") + tb}, {b}},
        {{QStringLiteral("QLT:nonsense,") + tb + QStringLiteral(",")}, {b}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DragPayload::droppedItemIDs(row.dropped), row.ids) << row.dropped.join(u'|').toStdString();
    }
}

} // namespace
