#include "shared/Text.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace Text {

bool equal(const QString& a, const QString& b)
{
    if (a == b) {
        return true;
    }
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

int compare(const QString& a, const QString& b)
{
    const QString na = a.normalized(QString::NormalizationForm_C);
    const QString nb = b.normalized(QString::NormalizationForm_C);
    // UTF-16 order differs from code-point order only where surrogates meet U+E000...U+FFFF.
    qsizetype ia = 0;
    qsizetype ib = 0;
    while (ia < na.size() && ib < nb.size()) {
        const char32_t ca = nextCodePoint(na, ia);
        const char32_t cb = nextCodePoint(nb, ib);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return ia < na.size() ? 1 : ib < nb.size() ? -1 : 0;
}

namespace {
bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// Only these languages case ASCII letters differently (the dotted and dotless i).
bool hasOwnAsciiCasing(const QLocale& locale)
{
    return locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani;
}
} // namespace

QString searchFolded(const QString& text, const QLocale& locale)
{
    // Most texts are ASCII, where plain lower-casing gives the same result at a fraction of the cost.
    if (isAscii(text) && !hasOwnAsciiCasing(locale)) {
        return text.toLower();
    }
    // Upper- then lower-casing under the locale applies its rules (the Turkish dotted and dotless i)
    // and the one-to-many mappings ("ß" becomes "ss"), which Qt's simple case folding leaves out;
    // folding then evens out what remains (final sigma). Normalising last undoes decompositions the
    // mappings introduce.
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    return locale.toLower(locale.toUpper(nfc)).toCaseFolded().normalized(QString::NormalizationForm_C);
}

bool containsIgnoringCase(const QString& text, const QString& needle, const QLocale& locale)
{
    if (needle.isEmpty()) {
        return false;
    }
    return searchFolded(text, locale).contains(searchFolded(needle, locale));
}

QString folded(const QString& text)
{
    // As searchFolded, with the root rules in place of a locale's.
    if (isAscii(text)) {
        return text.toLower();
    }
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    return nfc.toUpper().toLower().toCaseFolded().normalized(QString::NormalizationForm_C);
}

namespace {
template <typename Blank> QString trimmedWhere(const QString& text, Blank blank)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}
} // namespace

QString trimmedSpaces(const QString& text)
{
    return trimmedWhere(text, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

QString trimmedBlanks(const QString& text)
{
    return trimmedWhere(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}

qsizetype characterCount(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QStringList characters(const QString& text)
{
    QStringList result;
    if (text.isEmpty()) {
        return result;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

char32_t nextCodePoint(QStringView text, qsizetype& index)
{
    const QChar c = text[index++];
    if (c.isHighSurrogate() && index < text.size() && text[index].isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, text[index++]);
    }
    return c.unicode();
}

bool isLetter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

bool isLetterMarkOrNumber(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return isLetter(c);
    }
}

} // namespace Text
