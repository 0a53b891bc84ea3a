/*
 * Reduces the gap between two dates to one unit and a whole amount, then lets ICU put it into
 * Korean words. A failure in ICU gives an empty string.
 */
#include "settings/KoreanDates.h"

#include <cmath>
#include <memory>
#include <unicode/ureldatefmt.h>

namespace KoreanDates {

QString relative(Date when, Date now)
{
    const double seconds = when.sinceReference - now.sinceReference;
    const double distance = std::abs(seconds);
    struct Step
    {
        double size;
        URelativeDateTimeUnit unit;
    };
    // From the largest unit down: the first that fits whole at least once.
    static constexpr Step steps[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR},
        {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},
        {60, UDAT_REL_UNIT_MINUTE},
    };
    double amount = std::floor(distance);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    // For 200,000 seconds the week (604,800) is too large and the day (86,400) fits 2.3 times,
    // which gives 2 days. Below 60 seconds no step matches and the amount stays in seconds.
    for (const Step& step : steps) {
        if (distance >= step.size) {
            amount = std::floor(distance / step.size);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<URelativeDateTimeFormatter, decltype(&ureldatefmt_close)> formatter(
        ureldatefmt_open("ko", nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, &status), &ureldatefmt_close);
    if (U_FAILURE(status)) {
        return {};
    }
    UChar text[128];
    // The past is passed as a negative amount: 86,400 seconds ago becomes -1 day.
    const int32_t length = ureldatefmt_format(
        formatter.get(), seconds < 0 ? -amount : amount, unit, text, int32_t(std::size(text)), &status);
    if (U_FAILURE(status)) {
        return {};
    }
    // The length counts UTF-16 units, the size of both UChar and QChar.
    return QString(reinterpret_cast<const QChar*>(text), length);
}

} // namespace KoreanDates
