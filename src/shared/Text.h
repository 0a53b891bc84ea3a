#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

// Text comparisons with the semantics users expect of a string: canonically equivalent texts are
// equal, case-insensitive tests fold case fully, and lengths count user-perceived characters.
namespace Text {

// Equal when canonically equivalent (composed and decomposed forms compare equal).
bool equal(const QString& a, const QString& b);
// Orders by the code points of the NFC forms: negative, zero or positive.
int compare(const QString& a, const QString& b);

// Case-insensitive containment under `locale`; canonically equivalent forms match. An empty needle
// is not contained.
bool containsIgnoringCase(const QString& text, const QString& needle, const QLocale& locale = QLocale());
// The form in which containsIgnoringCase compares, for callers that test one needle many times.
QString searchFolded(const QString& text, const QLocale& locale = QLocale());

// The form in which locale-free case-insensitive prefix tests compare.
QString folded(const QString& text);

// Unicode space separators (Zs) and tabs trimmed from both ends; line breaks stay.
QString trimmedSpaces(const QString& text);

// Only spaces (U+0020) and tabs trimmed from both ends, as names typed into a field are.
QString trimmedBlanks(const QString& text);

// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(const QString& text);
QStringList characters(const QString& text);

// The code point at `index`, moving `index` past it; a lone surrogate comes back as itself.
char32_t nextCodePoint(QStringView text, qsizetype& index);

// Unicode general categories of one code point.
bool isLetter(char32_t c);
bool isLetterMarkOrNumber(char32_t c);

} // namespace Text
