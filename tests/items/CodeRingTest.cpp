/*
 * Checks the one-time code and the countdown that CodeRing::at derives from a secret and a moment.
 * The moment is passed in, so the expected digits and seconds are exact. The secret may be bare
 * base32 or an otpauth address carrying its own period, and input that yields no code must give an
 * empty optional.
 */
#include "items/detail/CodeRing.h"

#include <gtest/gtest.h>

namespace {

const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

TEST(CodeRing, KnownCodeAndItsRing)
{
    // 1234567890 is 30 times 41152263, so a period has just begun: 30 seconds left and a fraction
    // of 30/30.
    const auto ring = CodeRing::at(kSecret, Date::fromUnix(1234567890));
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->code, QStringLiteral("742 275"));
    EXPECT_EQ(ring->secondsLeft, 30);
    EXPECT_EQ(ring->copyText(), QStringLiteral("742275"));
    EXPECT_DOUBLE_EQ(ring->fraction(), 1.0);
}

TEST(CodeRing, CountdownThroughAPeriod)
{
    struct Case
    {
        double offset;
        qint64 left;
        bool urgent;
    };
    // 1234567890 is the start of a 30 s period.
    for (const Case c : {Case {0, 30, false}, {24, 6, false}, {25, 5, true}, {29, 1, true}, {30, 30, false}}) {
        const auto ring = CodeRing::at(kSecret, Date::fromUnix(1234567890 + c.offset));
        ASSERT_TRUE(ring);
        EXPECT_EQ(ring->secondsLeft, c.left) << c.offset;
        EXPECT_EQ(ring->secondsText(), QString::number(c.left));
        EXPECT_EQ(ring->urgent(), c.urgent) << c.offset;
    }
    EXPECT_NE(CodeRing::at(kSecret, Date::fromUnix(1234567890 + 29))->code,
        CodeRing::at(kSecret, Date::fromUnix(1234567890 + 30))->code);
}

TEST(CodeRing, SixtySecondPeriodFromAnAddress)
{
    // 1234567860 is a multiple of 60, so 45 seconds in leaves 15, and 15/60 is 0.25.
    const auto ring = CodeRing::at(
        QStringLiteral("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=60"), Date::fromUnix(1234567860 + 45));
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->period, 60);
    EXPECT_EQ(ring->secondsLeft, 15);
    EXPECT_DOUBLE_EQ(ring->fraction(), 0.25);
}

TEST(CodeRing, NoRingWithoutACode)
{
    for (const QString& secret :
        {QString(), QStringLiteral("not base32!"), QStringLiteral("otpauth://totp/x?issuer=nobody")}) {
        EXPECT_EQ(CodeRing::at(secret, Date::fromUnix(1234567890)), std::nullopt) << secret.toStdString();
    }
}

} // namespace
