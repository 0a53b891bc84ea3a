/*
 * Checks one-time codes from secret text to displayed digits. Input is either a bare base32 secret
 * or an otpauth address: parseOTPSecret reads it into bytes, period, digits and algorithm, and
 * totpCode computes the code for a given moment. Published RFC vectors fix the results, further
 * tables fix the defaults and refusals, and the last test compares random cases with the oathtool
 * program. Times are passed in as Unix seconds, so the results do not depend on the clock.
 */
#include "shared/items/Otp.h"

#include "platform/secrets/Crypto.h"
#include "support/MissingPeer.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <limits>

namespace {

// RFC 6238 test secrets: the ASCII digits "1234567890" repeated to 20, 32 and 64 bytes.
const QString kSha1Secret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
// 32 bytes are 256 bits, which is 51 groups of five and one bit more. That makes 52 characters,
// and four `=` fill the last block of eight.
const QString kSha256Secret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====");
// 64 bytes are 512 bits, or 102 groups and two bits more: 103 characters and one `=`.
const QString kSha512Secret = QStringLiteral(
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA=");

Date unixTime(double seconds)
{
    return Date::fromUnix(seconds);
}

// Joins the parts without escaping, so `extra` must bring its own leading `&` and anything special
// in it must already be percent-encoded. The padding `=` of a secret goes into the query as it is.
QString address(const QString& secret, const QString& extra)
{
    return QStringLiteral("otpauth://totp/Test:me?secret=") + secret + extra;
}

TEST(Otp, Rfc6238AppendixBVectors)
{
    struct Case
    {
        // A reference is enough because the constants it refers to live as long as the program.
        const QString& secret;
        const char* algorithm;
        double time;
        const char* code;
    };
    // 1111111109 and 1111111111 lie on either side of 1111111110, a multiple of 30, so they belong
    // to neighbouring steps and must differ. 20000000000 no longer fits in 32 bits, which catches
    // a time that is cut short.
    const Case cases[] = {
        {kSha1Secret, "SHA1", 59, "9428 7082"},
        {kSha256Secret, "SHA256", 59, "4611 9246"},
        {kSha512Secret, "SHA512", 59, "9069 3936"},
        {kSha1Secret, "SHA1", 1111111109, "0708 1804"},
        {kSha256Secret, "SHA256", 1111111109, "6808 4774"},
        {kSha512Secret, "SHA512", 1111111109, "2509 1201"},
        {kSha1Secret, "SHA1", 1111111111, "1405 0471"},
        {kSha256Secret, "SHA256", 1111111111, "6706 2674"},
        {kSha512Secret, "SHA512", 1111111111, "9994 3326"},
        {kSha1Secret, "SHA1", 1234567890, "8900 5924"},
        {kSha256Secret, "SHA256", 1234567890, "9181 9424"},
        {kSha512Secret, "SHA512", 1234567890, "9344 1116"},
        {kSha1Secret, "SHA1", 2000000000, "6927 9037"},
        {kSha256Secret, "SHA256", 2000000000, "9069 8825"},
        {kSha512Secret, "SHA512", 2000000000, "3861 8901"},
        {kSha1Secret, "SHA1", 20000000000, "6535 3130"},
        {kSha256Secret, "SHA256", 20000000000, "7773 7706"},
        {kSha512Secret, "SHA512", 20000000000, "4786 3826"},
    };
    for (const Case& c : cases) {
        const QString text = address(c.secret, QStringLiteral("&digits=8&algorithm=") + QLatin1String(c.algorithm));
        const auto code = totpCode(text, unixTime(c.time));
        ASSERT_TRUE(code) << c.algorithm << " " << c.time;
        EXPECT_EQ(code->code, QLatin1String(c.code)) << c.algorithm << " " << c.time;
        EXPECT_EQ(code->period, 30);
    }
    // Six digits are the last six of the eight, and 59 s is one second before the change.
    const auto six = totpCode(kSha1Secret, unixTime(59));
    ASSERT_TRUE(six);
    EXPECT_EQ(six->code, QStringLiteral("287 082"));
    EXPECT_EQ(six->secondsLeft, 1);
}

TEST(Otp, Rfc4226CountersThroughThirtySecondSteps)
{
    // The counter-based codes of RFC 4226 for the same secret. A time-based code uses the number
    // of the period as its counter, so second 30 * n must give code n.
    const char* expected[] = {
        "755 224", "287 082", "359 152", "969 429", "338 314", "254 676", "287 922", "162 583", "399 871", "520 489"};
    for (int counter = 0; counter < 10; ++counter) {
        const auto code = totpCode(kSha1Secret, unixTime(counter * 30.0));
        ASSERT_TRUE(code);
        EXPECT_EQ(code->code, QLatin1String(expected[counter])) << counter;
        // Each time is the very start of a step, so the full period is left.
        EXPECT_EQ(code->secondsLeft, 30);
    }
}

TEST(Otp, SecretSpellingsGiveTheSameCode)
{
    const Date when = unixTime(1234567890);
    const auto reference = totpCode(kSha1Secret, when);
    ASSERT_TRUE(reference);
    // Case and spaces do not matter, and neither does surplus padding: 20 bytes fill exactly 32
    // characters, so the four `=` are not needed.
    for (const char* spelling : {"gezdgnbvgy3tqojqgezdgnbvgy3tqojq", "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ",
             "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ====", "otpauth://totp/x?secret=gezdgnbvgy3tqojqgezdgnbvgy3tqojq"}) {
        EXPECT_EQ(totpCode(QLatin1String(spelling), when), reference) << spelling;
    }
}

TEST(Otp, AddressParameters)
{
    struct Case
    {
        QString extra;
        std::optional<Otp::Secret> expected;
    };
    const auto parsed = [](qint64 period, qint64 digits, Otp::Algorithm algorithm) {
        return Otp::Secret {QByteArray("12345678901234567890"), period, digits, algorithm};
    };
    // A number that cannot be read falls back to its default, as `digits=abc` does to 6. The first
    // of two equal parameters wins, and unknown ones are ignored. An unknown algorithm refuses the
    // whole address instead, since falling back to SHA1 would show a wrong code.
    const Case cases[] = {
        {QString(), parsed(30, 6, Otp::Algorithm::sha1)},
        {QStringLiteral("&period=60&digits=8"), parsed(60, 8, Otp::Algorithm::sha1)},
        {QStringLiteral("&digits=abc&period=%2B45"), parsed(45, 6, Otp::Algorithm::sha1)},
        {QStringLiteral("&digits=7&digits=8"), parsed(30, 7, Otp::Algorithm::sha1)},
        {QStringLiteral("&algorithm=SHA1&issuer=Example&counter=9"), parsed(30, 6, Otp::Algorithm::sha1)},
        {QStringLiteral("&algorithm=SHA256"), parsed(30, 6, Otp::Algorithm::sha256)},
        {QStringLiteral("&algorithm=sha512"), parsed(30, 6, Otp::Algorithm::sha512)},
        {QStringLiteral("&algorithm=MD5"), std::nullopt},
        {QStringLiteral("&algorithm=SHA-256"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseOTPSecret(address(kSha1Secret, c.extra)), c.expected) << c.extra.toStdString();
    }
}

TEST(Otp, AddressesAsIssuersWriteThem)
{
    const QByteArray hello("Hello!\xde\xad\xbe\xef");
    const auto google = parseOTPSecret(
        QStringLiteral("otpauth://totp/Example:alice@google.com?secret=JBFHX9CSUMMI2IFV&issuer=Example"));
    ASSERT_TRUE(google);
    EXPECT_EQ(google->secret, hello);
    // The `%20` in the secret decode to spaces, which the base32 reader skips, so this secret is
    // the same as the one above.
    const auto escaped = parseOTPSecret(QStringLiteral("otpauth://totp/ACME%20Co:john.doe@email.com?"
                                                       "secret=JBSW%20Y3DP%20EHPK%203PXP&issuer=ACME%20Co"
                                                       "&algorithm=SHA256&digits=8&period=60"));
    EXPECT_EQ(escaped, (Otp::Secret {hello, 60, 8, Otp::Algorithm::sha256}));
}

TEST(Otp, UnusableSecretsGiveNoCode)
{
    const Date now = unixTime(1700000000);
    // Spaces are skipped in a secret, but a dash, a line break and the digits 0 and 1 make it
    // unusable. Padding alone decodes to no bytes and gives no code. The scheme must be in lower
    // case.
    const char* texts[] = {
        "",
        "= =  ==",
        "JBSWY3DP0",
        "JBSWY3DP1",
        "JBSW-Y3DP",
        "JBSWY3DP\n",
        "otpauth://totp/Test:me",
        "otpauth://totp/Test:me?issuer=x",
        "otpauth://totp/Test:me?secret=",
        "OTPAUTH://totp/x?secret=JBSWY3DP",
        "https://example.test/?secret=JBSWY3DP",
        "otpauth://totp/x?secret=JBSWY3DP&period=0",
        "otpauth://totp/x?secret=JBSWY3DP&period=-30",
        "otpauth://totp/x?secret=JBSWY3DP&digits=10",
        "otpauth://totp/x?secret=JBSWY3DP&digits=-1",
        "otpauth://totp/x?secret=JBSWY3DP&algorithm=SHA384",
    };
    for (const char* text : texts) {
        EXPECT_FALSE(totpCode(QString::fromUtf8(text), now)) << text;
    }
    // A moment before 1970 has no step number, and 1e30 seconds do not fit in 64 bits. Second 0 is
    // the earliest moment that works.
    EXPECT_FALSE(totpCode(QStringLiteral("JBSWY3DP"), unixTime(-1)));
    EXPECT_FALSE(totpCode(QStringLiteral("JBSWY3DP"), unixTime(1e30)));
    EXPECT_TRUE(totpCode(QStringLiteral("JBSWY3DP"), unixTime(0)));
}

TEST(Otp, PeriodsAtTheEndsOfSixtyFourBits)
{
    const Date now = unixTime(1700000000);
    // Looks at the parsed period alone, because totpCode would give the same empty result for a
    // bad period as for an unreadable address.
    const auto periodOf = [](const char* period) {
        const auto parsed
            = parseOTPSecret(QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&period=") + QLatin1String(period));
        return parsed ? std::optional(parsed->period) : std::nullopt;
    };
    // The smallest value is read as itself, so it gives no code rather than the default period.
    EXPECT_EQ(periodOf("-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(totpCode(QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&period=-9223372036854775808"), now));
    EXPECT_FALSE(totpCode(QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&digits=-9223372036854775808"), now));
    EXPECT_EQ(periodOf("9223372036854775807"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(periodOf("+9223372036854775807"), std::numeric_limits<qint64>::max());
    // Beyond 64 bits the text is no integer: the default.
    EXPECT_EQ(periodOf("9223372036854775808"), 30);
    EXPECT_EQ(periodOf("-9223372036854775809"), 30);
    EXPECT_EQ(periodOf("99999999999999999999999"), 30);
}

TEST(Otp, SecondsLeftAndCodeShapes)
{
    // 1000000010 is 20 seconds into its step. The fraction is dropped before subtracting, so 10
    // are left and not 9.
    EXPECT_EQ(totpCode(QStringLiteral("JBSWY3DP"), unixTime(1000000010.7))->secondsLeft, 10);
    EXPECT_EQ(totpCode(QStringLiteral("JBSWY3DP"), unixTime(1000000020))->secondsLeft, 30);
    const auto seven
        = totpCode(QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&digits=7&period=60"), unixTime(1000000020));
    ASSERT_TRUE(seven);
    // An odd number of digits puts the shorter group first: three, a space, then four, which makes
    // eight characters.
    EXPECT_EQ(seven->code.indexOf(u' '), 3);
    EXPECT_EQ(seven->code.size(), 8);
    EXPECT_EQ(seven->period, 60);
    // 1000000020 is a multiple of 60, so this comes to the full 60 seconds.
    EXPECT_EQ(seven->secondsLeft, 60 - 1000000020 % 60);
}

TEST(Otp, Base32DecodeFollowsRfc4648)
{
    // Empty text decodes to an empty array and is no failure here, although totpCode gives no code
    // for it. The last entry shows that padding may be left out.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"MY======", "f"},
        {"MZXQ====", "fo"},
        {"MZXW6===", "foo"},
        {"MZXW6YQ=", "foob"},
        {"MZXW6YTB", "fooba"},
        {"MZXW6YTBOI======", "foobar"},
        {"mzxw 6ytb oi", "foobar"},
    };
    for (const auto& [text, bytes] : vectors) {
        EXPECT_EQ(base32Decode(QLatin1String(text)), QByteArray(bytes)) << text;
    }
    // 8 is outside the alphabet, which has only the digits 2 to 7. Of white space, a tab is
    // refused where a space is skipped.
    for (const char* bad : {"MZXW6YTB8", "MZ\tXW", "MZXW6YTB-", "M\xc3\xa9"}) {
        EXPECT_FALSE(base32Decode(QString::fromUtf8(bad))) << bad;
    }
}

// oathtool computes the same codes for random secrets, times, lengths, periods and hashes.
TEST(Otp, AgreesWithOathtool)
{
    const QString oathtool = QStandardPaths::findExecutable(QStringLiteral("oathtool"));
    if (oathtool.isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "oathtool is not installed";
    }
    const char* algorithms[] = {"SHA1", "SHA256", "SHA512"};
    for (int round = 0; round < 12; ++round) {
        // Lengths from 20 to 31 bytes leave every possible remainder of bits at the end of the
        // base32 text.
        const QByteArray secret = Crypto::randomBytes(20 + round);
        const QByteArray pick = Crypto::randomBytes(4);
        const QString algorithm = QLatin1String(algorithms[round % 3]);
        // Digits follow the same remainder as the algorithm, so SHA1 is tried with 6, SHA256 with
        // 7 and SHA512 with 8. The period alternates, so six rounds cover each algorithm with both
        // periods.
        const int digits = 6 + round % 3;
        const int period = (round % 2) ? 60 : 30;
        // The first byte is widened before its shift because a value of 128 or more, moved up by
        // 24 bits, would not fit in an int. The other shifts stay within it.
        const qint64 time
            = qint64(quint8(pick[0])) << 24 | quint8(pick[1]) << 16 | quint8(pick[2]) << 8 | quint8(pick[3]);

        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
        QString base32;
        quint64 buffer = 0;
        int bits = 0;
        // Encodes the secret here, independently of the decoder under test. Only the lowest `bits`
        // bits of the buffer are still to be written; older ones above them are masked off by `&
        // 31`. The byte 0x66 gives 01100, which is `M`, and leaves 110.
        for (const char byte : secret) {
            buffer = (buffer << 8) | quint8(byte);
            bits += 8;
            while (bits >= 5) {
                bits -= 5;
                base32 += QLatin1Char(alphabet[(buffer >> bits) & 31]);
            }
        }
        // Fills the remaining bits with zeros on the right: 110 becomes 11000, which is `Y`. No
        // padding is added.
        if (bits > 0) {
            base32 += QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]);
        }

        QProcess process;
        process.start(oathtool,
            {QStringLiteral("--totp=") + algorithm.toLower(), QStringLiteral("-b"), QStringLiteral("-d"),
                QString::number(digits), QStringLiteral("-s"), QString::number(period), QStringLiteral("-N"),
                QStringLiteral("@%1").arg(time), base32});
        // False both when the program could not start and when it takes longer than ten seconds,
        // so no output is read in either case.
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QString expected = QString::fromLatin1(process.readAllStandardOutput()).trimmed();

        const QString text = address(
            base32, QStringLiteral("&algorithm=%1&digits=%2&period=%3").arg(algorithm).arg(digits).arg(period));
        const auto code = totpCode(text, unixTime(double(time)));
        ASSERT_TRUE(code);
        // The code is grouped for display and oathtool prints plain digits, so the space is
        // removed from a copy before comparing.
        EXPECT_EQ(QString(code->code).remove(u' '), expected) << text.toStdString() << " at " << time;
    }
}

} // namespace
