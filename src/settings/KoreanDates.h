#pragma once

#include "platform/Date.h"

#include <QString>

// Dates as the Korean interface writes them, by ICU's Korean formats.
namespace KoreanDates {

// `when` relative to `now` in words, with named days where Korean has them: "5분 전", "어제",
// "3주 전". The unit is the largest whole one in the distance.
QString relative(Date when, Date now);

} // namespace KoreanDates
