/*
 * Tests the text helpers: comparison that ignores the normal form, case folding and containment,
 * trimming, and the splitting of text into characters and code points. Most cases pair two
 * spellings of one text, such as a composed letter and the same letter with a combining mark, and
 * expect them to be treated alike.
 */
#include "shared/Text.h"

#include <gtest/gtest.h>

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(Text, EqualityIgnoresTheNormalForm)
{
    EXPECT_TRUE(Text::equal(u8("caf\u00e9"), u8("cafe\u0301")));
    EXPECT_TRUE(Text::equal(u8("\ud55c"), u8("\u1112\u1161\u11ab"))); // 한 as one syllable and as jamo
    // Only the normal form is ignored: a missing accent or a different case still makes texts
    // unequal.
    EXPECT_FALSE(Text::equal(u8("cafe"), u8("caf\u00e9")));
    EXPECT_FALSE(Text::equal(u8("Cafe"), u8("cafe")));
}

TEST(Text, OrdersByCodePoints)
{
    EXPECT_LT(Text::compare(u8("a"), u8("b")), 0);
    EXPECT_LT(Text::compare(u8("Z"), u8("a")), 0);
    EXPECT_LT(Text::compare(u8("ab"), u8("abc")), 0);
    EXPECT_EQ(Text::compare(u8("caf\u00e9"), u8("cafe\u0301")), 0);
    // U+FF21 sorts before U+1F511 by code point although its UTF-16 unit is larger than a surrogate.
    EXPECT_LT(Text::compare(u8("\uff21"), u8("\U0001f511")), 0);
    EXPECT_GT(Text::compare(u8("\U0001f511"), u8("\uff21")), 0);
}

// The locale is passed in, so the result does not depend on the machine's own. The rows cover ß
// against SS, a final ς against Σ, and an empty needle, which is never contained, whereas
// QString::contains would say true.
TEST(Text, CaseFoldedContainment)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct
    {
        const char* text;
        const char* needle;
        bool contained;
    } table[] = {
        {"My Bank", "bank", true},
        {"STRASSE", "straße", true},
        {"Caf\u00e9 Noir", "CAFE\u0301", true},
        {"\u03a3\u039f\u03a6\u039f\u03a3", "\u03c3\u03bf\u03c6\u03bf\u03c2", true},
        {"신한은행", "은행", true},
        {"bank", "banks", false},
        {"anything", "", false},
    };
    for (const auto& row : table) {
        EXPECT_EQ(Text::containsIgnoringCase(u8(row.text), u8(row.needle), english), row.contained)
            << row.text << " / " << row.needle;
    }
    // Under a Turkish locale the capital dotted I is the small i.
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    EXPECT_TRUE(Text::containsIgnoringCase(u8("\u0130STANBUL"), u8("istanbul"), turkish));
}

TEST(Text, LocaleFreeFoldingMeetsCapitalsAndSharpS)
{
    EXPECT_EQ(Text::folded(u8("STRASSE")), Text::folded(u8("Stra\u00dfe")));
    EXPECT_EQ(Text::folded(u8("\u03a3\u039f\u03a6\u039f\u03a3")), Text::folded(u8("\u03c3\u03bf\u03c6\u03bf\u03c2")));
    EXPECT_EQ(Text::folded(u8("Cafe\u0301")), Text::folded(u8("CAF\u00c9")));
}

TEST(Text, TrimsSpacesAndTabsButNotLineBreaks)
{
    // The no-break space U+00A0 and the ideographic space U+3000 are trimmed as well.
    EXPECT_EQ(Text::trimmedSpaces(u8(" \t\u00a0\u3000 bank card \t")), u8("bank card"));
    EXPECT_EQ(Text::trimmedSpaces(u8("\nbank\n")), u8("\nbank\n"));
    // QString's == treats null and empty as equal, so this does not tell which of the two comes
    // back.
    EXPECT_EQ(Text::trimmedSpaces(u8(" \t ")), QString());
}

TEST(Text, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(Text::characterCount(QString()), 0);
    EXPECT_EQ(Text::characterCount(u8("abc")), 3);
    EXPECT_EQ(Text::characterCount(u8("cafe\u0301")), 4);
    EXPECT_EQ(Text::characterCount(u8("\u1112\u1161\u11ab\u1100\u1173\u11af")), 2); // 한글 in jamo
    // Three emoji joined by two zero-width joiners: eight UTF-16 units, one character.
    EXPECT_EQ(Text::characterCount(u8("\U0001f468\u200d\U0001f469\u200d\U0001f467")), 1);
    EXPECT_EQ(Text::characterCount(u8("\U0001f1f0\U0001f1f7")), 1); // flag
    EXPECT_EQ(Text::characters(u8("a\u0301b")), (QStringList {u8("a\u0301"), u8("b")}));
}

TEST(Text, UnicodeCategories)
{
    // Besides plain letters these are a titlecase letter (U+01C5), a Hangul syllable, a hiragana
    // and a modifier letter (U+02B0).
    for (const char32_t c : {U'a', U'Z', U'\u01c5', U'\ud55c', U'\u3042', U'\u02b0'}) {
        EXPECT_TRUE(Text::isLetter(c)) << int(c);
        EXPECT_TRUE(Text::isLetterMarkOrNumber(c)) << int(c);
    }
    // A combining mark, two decimal digits, a Roman numeral and a fraction: numbers of all three
    // Unicode kinds count, not just digits.
    for (const char32_t c : {U'\u0301', U'7', U'\u0663', U'\u2167', U'\u00bd'}) {
        EXPECT_FALSE(Text::isLetter(c)) << int(c);
        EXPECT_TRUE(Text::isLetterMarkOrNumber(c)) << int(c);
    }
    for (const char32_t c : {U' ', U'-', U'_', U'\u00b7', U'\U0001f511', U'\n'}) {
        EXPECT_FALSE(Text::isLetterMarkOrNumber(c)) << int(c);
    }
    // The key emoji takes two UTF-16 units. nextCodePoint reads both and moves the index past
    // them, so at ends on the x.
    const QString pair = u8("\U0001f511x");
    qsizetype at = 0;
    EXPECT_EQ(Text::nextCodePoint(pair, at), U'\U0001f511');
    EXPECT_EQ(at, 2);
}

} // namespace
