/*
 * Moves one index in from each end, so blanks inside the code stay and an all-blank text becomes
 * empty.
 */
#include "link/ConnectionCode.h"

QString trimmedConnectionCode(const QString& text)
{
    // A tab is a control character, not a space separator, so it needs its own test.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}
