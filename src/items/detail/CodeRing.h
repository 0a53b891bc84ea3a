#pragma once

#include "platform/Date.h"

#include <QString>
#include <optional>

// What the one-time-code row draws at one tick: the code and its countdown ring.
struct CodeRing
{
    QString code; // as shown, two groups with one space
    qint64 secondsLeft = 0; // 1 ... period
    qint64 period = 30;

    friend bool operator==(const CodeRing&, const CodeRing&) = default;

    // Nothing when the secret gives no code: the row then draws nothing at all.
    static std::optional<CodeRing> at(const QString& secret, const Date& date);

    // Share of the ring still drawn, from the top clockwise.
    double fraction() const { return double(secondsLeft) / double(period); }
    // Red at five seconds or fewer, else the accent colour.
    bool urgent() const { return secondsLeft <= 5; }
    QString secondsText() const { return QString::number(secondsLeft); }
    // What a click copies: the digits without the space.
    QString copyText() const;
};
