/*
 * Checks generated passwords, the strength score, and how generator settings are saved and read
 * back. Random output cannot be compared with fixed text, so the generator tests draw many times
 * and look at length, alphabet, frequency and shape; the score and settings tests are tables of
 * input and result. The alphabets and words below are written out by hand, so a change to what the
 * generator draws from has to be repeated here.
 */
#include "shared/items/PasswordGenerator.h"

#include "support/fakes/MemorySettingsStore.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

namespace {

const QString kLetters = QStringLiteral("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ");
const QString kDigits = QStringLiteral("23456789");
const QString kSymbols = QStringLiteral("!@#$%^&*-_=+?");
// Thirty words, all lower-case and without a dash, so splitting on a dash never cuts a word.
const QStringList kWords = QStringLiteral("river stone cloud maple ocean tiger lemon piano candle forest silver rocket "
                                          "garden window pepper violet harbor falcon meadow comet copper breeze island "
                                          "marble orbit pixel saddle thunder velvet willow")
                               .split(u' ');

GeneratorSettings settings(int length, bool digits, bool symbols, bool words)
{
    return GeneratorSettings {length, digits, symbols, words};
}

bool anyOf(const QString& text, const QString& set)
{
    return std::any_of(text.begin(), text.end(), [&](QChar c) { return set.contains(c); });
}

TEST(PasswordGenerator, CharacterModeLengthsAndAlphabets)
{
    // Pairs of length asked and length given: anything under 8, negative included, is raised to 8.
    const std::pair<int, int> lengths[] = {{-5, 8}, {0, 8}, {4, 8}, {8, 8}, {9, 9}, {30, 30}, {1024, 1024}};
    for (const auto& [asked, given] : lengths) {
        EXPECT_EQ(generatePassword(settings(asked, true, true, false)).size(), given) << asked;
    }
    // Uses the shortest length, where chance alone would often miss a kind: eight free draws from
    // 70 characters hold no digit about 38% of the time, (62/70)^8. Over 2000 draws a generator
    // that does not force one of each would be caught.
    for (int draw = 0; draw < 2000; ++draw) {
        const QString both = generatePassword(settings(8, true, true, false));
        ASSERT_TRUE(anyOf(both, kDigits)) << both.toStdString();
        ASSERT_TRUE(anyOf(both, kSymbols)) << both.toStdString();
        for (const QChar c : both) {
            ASSERT_TRUE(kLetters.contains(c) || kDigits.contains(c) || kSymbols.contains(c)) << both.toStdString();
        }
        const QString letters = generatePassword(settings(12, false, false, false));
        for (const QChar c : letters) {
            ASSERT_TRUE(kLetters.contains(c)) << letters.toStdString();
        }
    }
}

// Over many draws every character of the alphabet turns up about equally often: a modulo bias or a
// character left out shows as a count far from the mean.
TEST(PasswordGenerator, DrawsAreUniform)
{
    const QString alphabet = kLetters + kDigits + kSymbols;
    std::map<QChar, int> counts;
    int total = 0;
    // 1000 passwords of 70 characters spread over 70 symbols make the mean 1000. Long passwords
    // also keep small the tilt that comes from requiring a digit and a symbol in each.
    for (int draw = 0; draw < 1000; ++draw) {
        for (const QChar c : generatePassword(settings(70, true, true, false))) {
            ++counts[c];
            ++total;
        }
    }
    ASSERT_EQ(counts.size(), size_t(alphabet.size()));
    const double mean = double(total) / double(alphabet.size()); // 1000
    for (const auto& [c, count] : counts) {
        // Chance moves a count by about 31 either way, so a margin of 200 leaves room for luck.
        EXPECT_NEAR(count, mean, mean * 0.2) << QString(c).toStdString();
    }
}

TEST(PasswordGenerator, WordsMode)
{
    // Length 20 gives four words, each followed by a dash, then a number from 10 to 99.
    const QRegularExpression withNumber(QStringLiteral("^([a-zA-Z]+-){4}([1-9][0-9])$"));
    std::map<QString, int> seen;
    for (int draw = 0; draw < 500; ++draw) {
        const QString dashed = generatePassword(settings(20, true, true, true));
        ASSERT_TRUE(withNumber.match(dashed).hasMatch()) << dashed.toStdString();
        QStringList parts = dashed.split(u'-');
        // Drops the number so that only words are left: river-Stone-cloud-maple-42 splits into
        // five parts and keeps four.
        parts.removeLast();
        int capitals = 0;
        for (const QString& word : parts) {
            capitals += word[0].isUpper() ? 1 : 0;
            ASSERT_TRUE(kWords.contains(word.toLower())) << word.toStdString();
            ++seen[word.toLower()];
        }
        EXPECT_EQ(capitals, 1) << dashed.toStdString();

        const QString joined = generatePassword(settings(20, true, false, true));
        EXPECT_FALSE(joined.contains(u'-'));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-zA-Z]+[1-9][0-9]$")).match(joined).hasMatch());
    }
    // 500 draws of four words are 2000 picks, about 67 for each of the 30 words, so one that never
    // appears is not bad luck.
    EXPECT_EQ(seen.size(), size_t(30));

    // One word for every full five characters, and at least three: 19 / 5 gives 3, 24 / 5 gives 4,
    // 40 / 5 gives 8.
    const std::pair<int, int> wordCounts[] = {{0, 3}, {14, 3}, {15, 3}, {19, 3}, {20, 4}, {24, 4}, {40, 8}};
    for (const auto& [length, words] : wordCounts) {
        const QString text = generatePassword(settings(length, false, true, true));
        // Digits are off, so there is no number at the end and every part counted is a word.
        EXPECT_EQ(text.split(u'-').size(), words) << length;
    }
}

TEST(PasswordStrength, ScoreTable)
{
    // Many rows sit beside a boundary: with two classes 15 characters score 3 and 16 score 4, and
    // Hangul goes from 1 at 11 syllables to 3 at 12. A familiar run holds the score at 1 whatever
    // the length. The jamo row has 12 code points but composes to 4 syllables, and scores 1.
    const std::pair<const char*, int> table[] = {
        {"", 0},
        {"xyzXYZ98765QWERxyzX", 1}, // "qwer" in any case, 19 characters of three classes
        {"abcdefghijkm", 1}, // "abcd"
        {"hjkmnpqrstuv", 3}, // 12 lower-case letters
        {"hjkmnpQR234", 3}, // 11 characters, three classes
        {"hjkmnpQRS", 2}, // 9 characters, two classes
        {"hjkmnpqrstuvwxyZ", 4}, // 16 characters, two classes
        {"hjkmnpqrstuvwxZ", 3}, // 15 characters, two classes
        {"hjkmnpqrstu9!", 4}, // 13 characters, three classes
        {"aB3!xY7", 1}, // 7 characters, four classes
        {"hjkmnpqr", 1}, // 8 characters, one class
        {"hjkm npq", 2}, // a space is a class of its own
        {"비밀번호는길고안전합니다", 3}, // 12 Hangul syllables: no class
        {"비밀번호는길고안전합니", 1}, // 11
        {"비밀번호는길고안전합니!", 3}, // 12, one class
        {"비밀번호는길고안전합니다!!!!", 3}, // 16, one class
        {"\u1112\u1161\u11ab\u1100\u1173\u11af\u1112\u1161\u11ab\u1100\u1173\u11af", 1}, // 4 syllables in jamo
        {"PASSWORDpassword", 1},
        {"iLoveYou-forever-2024", 1},
    };
    for (const auto& [password, score] : table) {
        EXPECT_EQ(passwordStrength(QString::fromUtf8(password)), score) << password;
    }
}

TEST(GeneratorSettings, LoadSaveAndDefaults)
{
    MemorySettingsStore store;
    EXPECT_EQ(GeneratorSettings::load(store), (GeneratorSettings {20, true, true, false}));

    const GeneratorSettings chosen {42, false, true, true};
    chosen.save(store);
    // Compares the exact bytes, so a renamed or reordered field fails here even if load() and
    // save() still agree with each other.
    EXPECT_EQ(store.stored().value(QStringLiteral("generator")).toByteArray(),
        QByteArray(R"({"length":42,"digits":false,"symbols":true,"words":true})"));
    EXPECT_EQ(GeneratorSettings::load(store), chosen);

    const std::pair<QVariant, GeneratorSettings> stored[] = {
        {QByteArray(R"({"length":12,"digits":false,"symbols":false})"), GeneratorSettings {}},
        {QByteArray(R"({"length":"12","digits":false,"symbols":false,"words":true})"), GeneratorSettings {}},
        {QByteArray("not json"), GeneratorSettings {}},
        {QStringLiteral(R"({"length":12,"digits":false,"symbols":false,"words":true})"), GeneratorSettings {}},
        {QByteArray(R"({"length":3,"digits":true,"symbols":false,"words":false})"),
            GeneratorSettings {8, true, false, false}},
        {QByteArray(R"({"length":99999999999,"digits":true,"symbols":true,"words":true})"),
            GeneratorSettings {1024, true, true, true}},
        {QByteArray(R"({"words":false,"symbols":true,"digits":true,"length":64})"),
            GeneratorSettings {64, true, true, false}},
    };
    // A missing field or one of the wrong type gives the defaults for all four, not a mix: the
    // first row does not keep its length of 12. Valid JSON stored as a QString instead of a
    // QByteArray is not read either. A length that is a number but out of range is clamped, 3 to 8
    // and 99999999999 to 1024, and the other fields are kept.
    for (const auto& [value, expected] : stored) {
        store.setValue(QStringLiteral("generator"), value);
        EXPECT_EQ(GeneratorSettings::load(store), expected) << value.toString().toStdString();
    }
}

} // namespace
