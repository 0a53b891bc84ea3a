/*
 * Works out the one-time-code row's state at a moment from its secret, and strips a shown code for
 * copying: "123 456" gives "123456".
 */
#include "items/detail/CodeRing.h"

#include "shared/items/Otp.h"

std::optional<CodeRing> CodeRing::at(const QString& secret, const Date& date)
{
    const auto code = totpCode(secret, date);
    if (!code) {
        return std::nullopt;
    }
    return CodeRing {code->code, code->secondsLeft, code->period};
}

QString CodeRing::copyText() const
{
    QString digits = code;
    digits.remove(QLatin1Char(' '));
    return digits;
}
