/*
 * Compares the field's text with the window's and returns a value only when one side has to take
 * over the other's.
 */
#include "search/SearchText.h"

namespace SearchText {

std::optional<QString> toShow(bool editing, const QString& shown, const QString& bound)
{
    if (editing || shown == bound) {
        return std::nullopt;
    }
    return bound;
}

std::optional<QString> toWrite(const QString& shown, const QString& bound)
{
    if (shown == bound) {
        return std::nullopt;
    }
    return shown;
}

} // namespace SearchText
