#pragma once

#include "platform/Date.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Time-based one-time codes (RFC 6238) from a base32 secret or an "otpauth" address.
namespace Otp {

enum class Algorithm
{
    sha1,
    sha256,
    sha512
};

struct Secret
{
    QByteArray secret;
    qint64 period = 30;
    qint64 digits = 6;
    Algorithm algorithm = Algorithm::sha1;

    friend bool operator==(const Secret&, const Secret&) = default;
};

struct Code
{
    QString code; // zero-padded, one space after the first half of the digits
    qint64 secondsLeft; // 1 ... period
    qint64 period;

    friend bool operator==(const Code&, const Code&) = default;
};

} // namespace Otp

// RFC 4648 base32 in any letter case; "=" and spaces are skipped. Nothing when another character occurs.
std::optional<QByteArray> base32Decode(const QString& text);

// A bare base32 secret, or an "otpauth" address with "secret", "period", "digits" and "algorithm"
// (SHA1, SHA256 or SHA512; absent means SHA1). Nothing when the secret is empty or unreadable or the
// algorithm is unknown.
std::optional<Otp::Secret> parseOTPSecret(const QString& text);

// The code at `date`; nothing without a usable secret, with a period below 1, digits outside 0...9
// or a date before 1970.
std::optional<Otp::Code> totpCode(const QString& secretText, const Date& date);
