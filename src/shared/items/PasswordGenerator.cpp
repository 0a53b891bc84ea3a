/*
 * Makes random passwords and passphrases, and separately rates the strength of a given password.
 * generatePassword creates one UniformSource for the call and hands it to the character or the
 * word generator, so all choices of that call draw on the same pool of random bytes.
 * passwordStrength sorts characters into classes, looks for weak patterns and then compares length
 * and class count with fixed thresholds.
 */
#include "shared/items/PasswordGenerator.h"

#include "platform/secrets/Crypto.h"
#include "shared/Text.h"

#include <array>

namespace {

constexpr QStringView kLetters = u"abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr QStringView kDigits = u"23456789";
constexpr QStringView kSymbols = u"!@#$%^&*-_=+?";

constexpr std::array<QStringView, 30> kWords
    = {u"river", u"stone", u"cloud", u"maple", u"ocean", u"tiger", u"lemon", u"piano", u"candle", u"forest", u"silver",
        u"rocket", u"garden", u"window", u"pepper", u"violet", u"harbor", u"falcon", u"meadow", u"comet", u"copper",
        u"breeze", u"island", u"marble", u"orbit", u"pixel", u"saddle", u"thunder", u"velvet", u"willow"};

constexpr std::array<QStringView, 8> kWeakPatterns
    = {u"password", u"qwer", u"1234", u"asdf", u"abcd", u"0000", u"1111", u"iloveyou"};

// Uniform draws from the system generator. Rejection sampling keeps every choice equally likely:
// values at or above the largest multiple of n below 2^32 are drawn again.
class UniformSource
{
public:
    // n must not be 0. For n = 70 the remainder of 2^32 is 46, so the limit is 4294967250 and the
    // top 46 values are drawn again. When n divides 2^32 the limit wraps to 0, which the loop
    // takes as "accept every value".
    quint32 below(quint32 n)
    {
        const quint32 limit = quint32((quint64(1) << 32) - ((quint64(1) << 32) % n));
        for (;;) {
            const quint32 value = next32();
            if (limit == 0 || value < limit) {
                return value % n;
            }
        }
    }

private:
    quint32 next32()
    {
        if (m_used + 4 > m_pool.size()) {
            m_pool = Crypto::randomBytes(256);
            m_used = 0;
        }
        quint32 value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | quint8(m_pool[m_used++]);
        }
        return value;
    }

    QByteArray m_pool;
    qsizetype m_used = 0;
};

QString generateCharacters(const GeneratorSettings& settings, UniformSource& random)
{
    QString alphabet = kLetters.toString();
    if (settings.digits) {
        alphabet += kDigits;
    }
    if (settings.symbols) {
        alphabet += kSymbols;
    }
    const int n = std::max(settings.length, GeneratorSettings::kMinimumLength);
    QString password(n, QChar());
    // A password that lacks a requested class is thrown away whole. Forcing a digit into some
    // place instead would make some passwords likelier than others.
    for (;;) {
        bool hasDigit = false;
        bool hasSymbol = false;
        for (int i = 0; i < n; ++i) {
            const QChar c = alphabet[random.below(quint32(alphabet.size()))];
            hasDigit = hasDigit || kDigits.contains(c);
            hasSymbol = hasSymbol || kSymbols.contains(c);
            password[i] = c;
        }
        if ((!settings.digits || hasDigit) && (!settings.symbols || hasSymbol)) {
            return password;
        }
    }
}

QString generateWords(const GeneratorSettings& settings, UniformSource& random)
{
    // Any length under 15 gives three words, and 24 gives 24 / 5 = 4. The same word may be drawn
    // twice.
    const int k = settings.length < 15 ? 3 : settings.length / 5;
    QStringList parts;
    for (int i = 0; i < k; ++i) {
        parts.append(kWords[random.below(kWords.size())].toString());
    }
    // The reference must be used before the number is appended, since growing the list can move
    // its elements. Drawing here also keeps the capital on a word.
    QString& capital = parts[random.below(quint32(k))];
    capital[0] = capital[0].toUpper();
    if (settings.digits) {
        parts.append(QString::number(10 + random.below(90)));
    }
    return parts.join(settings.symbols ? QStringLiteral("-") : QString());
}

} // namespace

QString generatePassword(const GeneratorSettings& settings)
{
    UniformSource random;
    return settings.words ? generateWords(settings, random) : generateCharacters(settings, random);
}

int passwordStrength(const QString& password)
{
    if (password.isEmpty()) {
        return 0;
    }
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    for (qsizetype i = 0; i < password.size();) {
        const char32_t c = Text::nextCodePoint(password, i);
        switch (QChar::category(c)) {
        case QChar::Letter_Lowercase:
            lower = true;
            break;
        case QChar::Letter_Uppercase:
        case QChar::Letter_Titlecase:
            upper = true;
            break;
        case QChar::Number_DecimalDigit:
            digit = true;
            break;
        default:
            // Caseless letters (Hangul), marks and other numbers count as no class.
            other = other || !Text::isLetterMarkOrNumber(c);
            break;
        }
    }
    const QString lowered = password.toLower();
    // This comes before the thresholds, so length can't make up for a pattern: "MyPassword2024!"
    // has four classes and still rates 1.
    for (const QStringView pattern : kWeakPatterns) {
        if (lowered.contains(pattern)) {
            return 1;
        }
    }
    // The highest rating is tested first. Without a weak pattern, twelve lower-case letters rate
    // 3, twelve characters of three classes rate 4, and eight of one class fall through to 1.
    const int classes = int(lower) + int(upper) + int(digit) + int(other);
    const qsizetype length = Text::characterCount(password);
    if ((length >= 16 && classes >= 2) || (length >= 12 && classes >= 3)) {
        return 4;
    }
    if (length >= 12 || (length >= 10 && classes >= 3)) {
        return 3;
    }
    if (length >= 8 && classes >= 2) {
        return 2;
    }
    return 1;
}
