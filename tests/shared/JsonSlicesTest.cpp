/*
 * Checks the scanner that cuts JSON arrays and objects into raw slices without building a tree.
 * Fixed tables give the expected cuts and refusals. A slow scan written here then serves as the
 * reference for thousands of generated texts, placed so that their quotes, backslashes and
 * brackets fall on different offsets of the 64-byte blocks. The last test cuts the members of an
 * object and the elements of one chosen array in a single call.
 */
#include "shared/JsonSlices.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using JsonSlices::Scan;

// Copies the slices into arrays that own their bytes. The views only point into the scanned text,
// so they must be copied while that text is alive.
QList<QByteArray> toList(const std::vector<QByteArrayView>& views)
{
    QList<QByteArray> list;
    for (const QByteArrayView view : views) {
        list.append(view.toByteArray());
    }
    return list;
}

// The elements of `text` as forEachElement gives them; nothing when the scan is not done.
std::optional<QList<QByteArray>> elements(const QByteArray& text)
{
    std::vector<QByteArrayView> found;
    if (JsonSlices::elementsOf(text, found) != Scan::done) {
        return std::nullopt;
    }
    return toList(found);
}

// The plain byte-at-a-time scan the vectorised one must agree with.
std::optional<QList<QByteArray>> elementsByteByByte(const QByteArray& text)
{
    // Cuts white space from both ends of the range, `stop` excluded: ` 1 ` becomes `1`. A range of
    // spaces alone comes back empty, which is how a missing element is recognised further down.
    const auto trimmed = [](const char* start, const char* stop) {
        while (start < stop && JsonSlices::isSpace(*start)) {
            ++start;
        }
        while (stop > start && JsonSlices::isSpace(stop[-1])) {
            --stop;
        }
        return QByteArray(start, stop - start);
    };
    const char* p = text.begin();
    const char* const end = text.end();
    while (p < end && JsonSlices::isSpace(*p)) {
        ++p;
    }
    if (p == end || *p != '[') {
        return std::nullopt;
    }
    QList<QByteArray> found;
    // `start` marks the first byte of the current element, and the outer bracket is stepped over
    // here. It is therefore not counted in `depth`, and depth 0 means directly inside the outer
    // array.
    const char* start = ++p;
    int depth = 0;
    bool inString = false;
    int backslashes = 0; // just before this byte
    for (; p < end; ++p) {
        const char c = *p;
        // A quote after an odd run of backslashes is escaped, wherever it stands.
        if (c == '"' && backslashes % 2 == 0) {
            inString = !inString;
        } else if (inString) {
            // brackets and commas in strings count for nothing
        } else if (c == '[' || c == '{') {
            // Both kinds of bracket share one counter, so `[{]]` gives the single element `{]`.
            // Only the bracket that closes the outer array is checked for its kind.
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            found.append(trimmed(start, p));
            start = p + 1;
        } else if (c == ']' || c == '}') {
            if (c != ']') {
                return std::nullopt;
            }
            // The last element has no comma after it, so it is taken here. In `[]` it is empty and
            // nothing was found before, which leaves an empty list. In `[1,]` it is empty too, but
            // is appended and makes the check below refuse the array.
            const QByteArray last = trimmed(start, p);
            if (!found.isEmpty() || !last.isEmpty()) {
                found.append(last);
            }
            if (!trimmed(p + 1, end).isEmpty()) {
                return std::nullopt;
            }
            // An empty entry means a comma with nothing on one side, as in `[,1]` or `[1,,2]`.
            for (const QByteArray& element : found) {
                if (element.isEmpty()) {
                    return std::nullopt;
                }
            }
            return found;
        }
        // Counts the run of backslashes that ends at this byte. Before a quote, two of them are
        // one escaped backslash and the quote closes the string. With three, the quote itself is
        // escaped.
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    // The text ended before the outer bracket closed. An unclosed string ends here too, since it
    // hides the closing bracket.
    return std::nullopt;
}

TEST(JsonSlices, ArraysAreCutAtTheirOwnCommasOnly)
{
    using List = QList<QByteArray>;
    // Elements are expected byte for byte as written, with their escapes. Only the white space
    // around them is gone.
    const struct
    {
        const char* text {};
        std::optional<List> expected;
    } cases[] = {
        {"[]", List {}},
        {" [ \n] \t", List {}},
        {"[1]", List {"1"}},
        {R"([ {"a":[1,2]} , "x" ,3 ])", List {R"({"a":[1,2]})", R"("x")", "3"}},
        {R"(["a,b","c]d","e}f","{[", "]]"])", List {R"("a,b")", R"("c]d")", R"("e}f")", R"("{[")", R"("]]")"}},
        {R"(["quote \" , ]", "back\\", "both \\\" ] ,", 1])",
            List {R"("quote \" , ]")", R"("back\\")", R"("both \\\" ] ,")", "1"}},
        {R"([{"k":"\\\\"},{"k":"\\\"}"}])", List {R"({"k":"\\\\"})", R"({"k":"\\\"}"})"}},
        {"[[[]],[{}]]", List {"[[]]", "[{}]"}},
        // Not one plain array: the whole text must decide.
        {"", std::nullopt},
        {"{}", std::nullopt},
        {"[1,]", std::nullopt},
        {"[,1]", std::nullopt},
        {"[1,,2]", std::nullopt},
        {"[1", std::nullopt},
        {R"(["]"])"
         "x",
            std::nullopt},
        {"[1] x", std::nullopt},
        {"[1] [2]", std::nullopt},
        {"[1]]", std::nullopt},
        {"[1}", std::nullopt},
        {R"(["unclosed])", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(elements(c.text), c.expected) << c.text;
    }
}

// Strings, escapes and brackets at every place of the 64-byte blocks the scan reads, and across
// their edges: the vectorised scan agrees with the byte-at-a-time one.
TEST(JsonSlices, AgreesWithAByteAtATimeScanAcrossBlockEdges)
{
    const char* const pieces[] = {"\"", "\\", "\\\\", "\\\"", "[", "]", "{", "}", ",", " ", "a", "\xea\xb0\x80", ":"};
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 random(20261217);
    int plain = 0;
    for (int round = 0; round < 3000; ++round) {
        // Elements that are mostly well formed: strings of random pieces inside objects and arrays.
        QByteArray text = "[";
        const int count = int(random() % 6);
        for (int e = 0; e < count; ++e) {
            if (e > 0) {
                text += random() % 2 ? "," : " , ";
            }
            QByteArray inner;
            // Up to 89 pieces, so a single element can be longer than a 64-byte block.
            const int length = int(random() % 90);
            for (int i = 0; i < length; ++i) {
                inner += pieces[random() % std::size(pieces)];
            }
            // The first two shapes put the pieces inside a string, where a lone quote among them
            // may end it early. The third leaves them bare, which often gives a text that must be
            // refused.
            switch (random() % 3) {
            case 0:
                text += "{\"k\":\"" + inner + "\"}";
                break;
            case 1:
                text += "[\"" + inner + "\",[1]]";
                break;
            default:
                text += inner;
                break;
            }
        }
        // About one text in five lacks its closing bracket.
        text += random() % 5 ? "]" : "";
        // Between 0 and 69 leading spaces let the array start at any offset of a block.
        text.prepend(QByteArray(int(random() % 70), ' '));
        const auto expected = elementsByteByByte(text);
        plain += expected.has_value();
        ASSERT_EQ(elements(text), expected) << text.toStdString();
    }
    EXPECT_GT(plain, 300); // the table holds plain arrays too, not only refusals
}

TEST(JsonSlices, ObjectMembersAndOneArrayCutInTheSamePass)
{
    const QByteArray text = R"( {"vaults":[{"n":"]"}], "x\"y" : {"a":1},"items":[ {"t":"a,b"} ,{"t":"}"} ]} )";
    QList<QByteArray> keys;
    QList<QByteArray> values;
    std::vector<QByteArrayView> items;
    const auto scan = JsonSlices::forEachMember(
        text,
        [&](QByteArrayView key, QByteArrayView value) {
            keys.append(key.toByteArray());
            values.append(value.toByteArray());
            // Keys are passed as written, so the escaped quote keeps its backslash. Values keep
            // their inner spaces.
            return true;
        },
        [&](QByteArrayView key) { return key == "items" ? &items : nullptr; });
    EXPECT_EQ(scan, Scan::done);
    EXPECT_EQ(keys, (QList<QByteArray> {"vaults", R"(x\"y)", "items"}));
    EXPECT_EQ(values, (QList<QByteArray> {R"([{"n":"]"}])", R"({"a":1})", R"([ {"t":"a,b"} ,{"t":"}"} ])"}));
    EXPECT_EQ(toList(items), (QList<QByteArray> {R"({"t":"a,b"})", R"({"t":"}"})"}));

    // A value that is not one plain array leaves an empty element behind.
    for (const char* value : {"5", "{}", "[1,]", "[1] 2", R"("[1]")"}) {
        // Starts empty, and any_of is false for an empty vector. The check therefore passes only
        // if an empty element was really added.
        std::vector<QByteArrayView> cut;
        // Kept in a variable because the views in `cut` point into it until the check is done.
        const QByteArray object = QByteArray("{\"items\":") + value + "}";
        JsonSlices::forEachMember(
            object, [](QByteArrayView, QByteArrayView) { return true; }, [&](QByteArrayView) { return &cut; });
        EXPECT_TRUE(std::any_of(cut.begin(), cut.end(), [](QByteArrayView e) { return e.isEmpty(); })) << value;
    }

    for (const char* bad : {"", "[]", "{", R"({"a"})", R"({"a":})", R"({"a":1,})", R"({"a":1} x)", R"({a:1})"}) {
        EXPECT_EQ(JsonSlices::forEachMember(bad, [](QByteArrayView, QByteArrayView) { return true; }), Scan::notPlain)
            << bad;
    }
}

} // namespace
