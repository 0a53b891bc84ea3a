/*
 * Turns a stored secret text into the one-time code for a given date. totpCode has parseOTPSecret
 * read the text, either a bare base32 secret or an address with its own parameters, and
 * base32Decode yields the key bytes. The date becomes a count of whole periods, HMAC is computed
 * over that count under the key, and part of the result is reduced to decimal digits. Unusable
 * input gives an empty optional at the step that finds it.
 */
#include "shared/items/Otp.h"

#include "platform/secrets/Crypto.h"

#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <limits>

std::optional<QByteArray> base32Decode(const QString& text)
{
    const QString upper = text.toUpper();
    QByteArray out;
    out.reserve(upper.size() * 5 / 8 + 1);
    // Only the low "pending" bits of the buffer still matter; older ones may shift out at the top.
    // For "MZ" the values 12 and 25 give 12 * 32 + 25 = 409 with 10 bits pending, so 409 >> 2 =
    // 102 is written and 2 bits wait. Bits left at the end that fill no byte are dropped.
    quint64 buffer = 0;
    int pending = 0;
    for (const QChar c : upper) {
        if (c == u'=' || c == u' ') {
            continue;
        }
        quint64 value = 0;
        if (c >= u'A' && c <= u'Z') {
            value = c.unicode() - u'A';
        } else if (c >= u'2' && c <= u'7') { // alphabet "A...Z2...7"
            value = c.unicode() - u'2' + 26;
        } else {
            return std::nullopt;
        }
        buffer = (buffer << 5) | value;
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            out.append(char((buffer >> pending) & 0xFF));
        }
    }
    return out;
}

namespace {

// Decimal with an optional sign and digits only; nothing on anything else or outside 64 bits.
std::optional<qint64> parseInteger(const QString& text)
{
    const bool negative = text.startsWith(u'-');
    const qsizetype start = (negative || text.startsWith(u'+')) ? 1 : 0;
    if (start == text.size()) {
        return std::nullopt;
    }
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const quint64 magnitude = QStringView(text).sliced(start).toULongLong(&ok);
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    if (!ok || magnitude > kMax + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    // The smallest value has no positive counterpart: negate in unsigned arithmetic.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

std::optional<Otp::Algorithm> parseAlgorithm(const QString& name)
{
    // Issuers write the names in either case; anything else would only give codes that never work.
    if (name.isEmpty() || name.compare(u"SHA1", Qt::CaseInsensitive) == 0) {
        return Otp::Algorithm::sha1;
    }
    if (name.compare(u"SHA256", Qt::CaseInsensitive) == 0) {
        return Otp::Algorithm::sha256;
    }
    if (name.compare(u"SHA512", Qt::CaseInsensitive) == 0) {
        return Otp::Algorithm::sha512;
    }
    return std::nullopt;
}

} // namespace

std::optional<Otp::Secret> parseOTPSecret(const QString& text)
{
    Otp::Secret parsed;
    QString secretText = text;
    const QUrl url(text, QUrl::StrictMode);
    // The scheme is compared as written: QUrl lower-cases it, so test the text itself.
    if (url.isValid() && text.startsWith(QStringLiteral("otpauth:"))) {
        secretText.clear();
        const QUrlQuery query(url);
        const auto first = [&](const QString& name) -> std::optional<QString> {
            if (!query.hasQueryItem(name)) {
                return std::nullopt;
            }
            return query.queryItemValue(name, QUrl::FullyDecoded);
        };
        secretText = first(QStringLiteral("secret")).value_or(QString());
        // A number that can't be read falls back to the default, but a readable one is kept even
        // when out of range: "30s" gives 30, while "0" stays 0 and is refused later by totpCode.
        if (const auto period = first(QStringLiteral("period"))) {
            parsed.period = parseInteger(*period).value_or(30);
        }
        if (const auto digits = first(QStringLiteral("digits"))) {
            parsed.digits = parseInteger(*digits).value_or(6);
        }
        if (const auto algorithm = first(QStringLiteral("algorithm"))) {
            const auto known = parseAlgorithm(*algorithm);
            if (!known) {
                return std::nullopt;
            }
            parsed.algorithm = *known;
        }
    }
    const auto bytes = base32Decode(secretText);
    if (!bytes || bytes->isEmpty()) {
        return std::nullopt;
    }
    parsed.secret = *bytes;
    return parsed;
}

std::optional<Otp::Code> totpCode(const QString& secretText, const Date& date)
{
    const auto parsed = parseOTPSecret(secretText);
    if (!parsed) {
        return std::nullopt;
    }
    const double unix = date.unix();
    // Dates past what 64 bits of seconds hold have no code either.
    if (parsed->period < 1 || parsed->digits < 0 || parsed->digits > 9 || !(unix >= 0) || unix >= 9.2e18) {
        return std::nullopt;
    }
    // The cast is defined because the bound above stays below 2^63, and the negated comparison
    // there also turns away NaN.
    const auto seconds = qint64(std::trunc(unix));
    // With a period of 30, second 59 falls in step 1 and has 30 - 29 = 1 second left; second 60
    // opens step 2 with the full 30.
    const auto counter = quint64(seconds / parsed->period);

    QByteArray message(8, '\0');
    for (int i = 0; i < 8; ++i) {
        message[7 - i] = char((counter >> (8 * i)) & 0xFF);
    }
    QByteArray mac;
    switch (parsed->algorithm) {
    case Otp::Algorithm::sha1:
        mac = Crypto::hmacSha1(parsed->secret, message);
        break;
    case Otp::Algorithm::sha256:
        mac = Crypto::hmacSha256(parsed->secret, message);
        break;
    case Otp::Algorithm::sha512:
        mac = Crypto::hmacSha512(parsed->secret, message);
        break;
    }
    const auto byte = [&](qsizetype i) { return quint32(quint8(mac[i])); };
    // The low four bits of the last byte choose where to read, so the offset is at most 15 and the
    // four bytes end at index 18 at the latest, inside even the 20 bytes of SHA-1. Clearing the
    // top bit keeps the value below 2^31.
    const qsizetype offset = byte(mac.size() - 1) & 0x0F;
    const quint32 value
        = ((byte(offset) & 0x7F) << 24) | (byte(offset + 1) << 16) | (byte(offset + 2) << 8) | byte(offset + 3);

    // The limit of 9 digits matters here: 10^9 still fits 32 bits, 10^10 would not.
    quint32 modulus = 1;
    for (qint64 i = 0; i < parsed->digits; ++i) {
        modulus *= 10;
    }
    // A remainder of 1234 with six digits becomes "001234" and is shown as "001 234"; with an odd
    // count the second half is the longer one.
    QString digits = QString::number(value % modulus).rightJustified(int(parsed->digits), u'0');
    const qsizetype half = parsed->digits / 2;
    const QString shown = digits.left(half) + u' ' + digits.mid(half);
    return Otp::Code {shown, parsed->period - seconds % parsed->period, parsed->period};
}
