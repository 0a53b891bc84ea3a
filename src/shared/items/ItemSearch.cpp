#include "shared/items/ItemSearch.h"

#include "shared/Text.h"
#include "shared/items/Item.h"

#include <QUrl>
#include <QVarLengthArray>
#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

SearchQuery SearchQuery::of(const QString& query, const QLocale& locale)
{
    SearchQuery result;
    const QString q = Text::trimmedSpaces(query);
    if (q.isEmpty()) {
        return result;
    }
    result.empty = false;
    result.needle = Text::searchFolded(q, locale);
    result.prefix = Text::folded(q);
    for (qsizetype i = 0; i < result.prefix.size();) {
        result.oneWord = Text::isLetterMarkOrNumber(Text::nextCodePoint(result.prefix, i)) && result.oneWord;
    }
    return result;
}

namespace {

// What no needle holds (one that does is scored text by text), so no match spans two texts.
constexpr QChar kSeparator = QChar(0);

// Calls `found(place)` at every place of the folded `text` where a word begins.
template <typename Found> void forEachWordStart(QStringView text, Found found)
{
    bool previousInWord = false;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype at = i;
        const bool inWord = Text::isLetterMarkOrNumber(Text::nextCodePoint(text, i));
        if (inWord && !previousInWord && found(at)) {
            return;
        }
        previousInWord = inWord;
    }
}

// FoldedWords::matches of a text.
bool matchesWords(QStringView text, QStringView prefix, bool oneWord)
{
    if (text.startsWith(prefix)) {
        return true;
    }
    if (!oneWord || prefix.isEmpty()) {
        return false;
    }
    const QChar first = prefix.front();
    bool matched = false;
    forEachWordStart(text, [&](qsizetype at) {
        matched = text[at] == first && text.sliced(at).startsWith(prefix);
        return matched;
    });
    return matched;
}

// The first place before `limit` where `needle` begins in `text`, from `from` on, or -1. Eight places
// at a time are tried by their first and last code units at once; only those that pass both are
// compared whole. Most places of a common first letter (an "r" for "ri") fail on the last one.
qsizetype find(QStringView text, QStringView needle, qsizetype from, qsizetype limit)
{
    const char16_t* const units = text.utf16();
    const char16_t* const wanted = needle.utf16();
    const qsizetype length = needle.size();
    const char16_t first = wanted[0];
    const char16_t last = wanted[length - 1];
    // Places at or after `fits` leave too little room for the needle.
    const qsizetype fits = text.size() - length + 1;
    const qsizetype end = std::min(limit, fits);
    const auto matchesAt
        = [&](qsizetype at) { return length <= 2 || std::equal(units + at + 1, units + at + length - 1, wanted + 1); };
    qsizetype at = std::max<qsizetype>(from, 0);
    if (at >= end) {
        return -1;
    }
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi16(static_cast<short>(first));
    const __m128i lasts = _mm_set1_epi16(static_cast<short>(last));
    // The first match of the eight places from `base` on whose bits `mask` keeps; -1 when there is
    // none before `end`, -2 when there is none among them.
    const auto findAmongEight = [&](qsizetype base, unsigned mask) -> qsizetype {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + base));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + base + length - 1));
        auto both = mask
            & static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(starts, firsts), _mm_cmpeq_epi16(ends, lasts))));
        while (both != 0) {
            const int bit = std::countr_zero(both);
            const qsizetype place = base + bit / 2;
            if (place >= end) {
                return -1;
            }
            if (matchesAt(place)) {
                return place;
            }
            both &= ~(3U << bit);
        }
        return -2;
    };
    // Eight places are tried while all eight lie in the text, even past `limit`: those are not taken.
    const qsizetype eights = std::min(end, fits - 7);
    for (; at < eights; at += 8) {
        if (const qsizetype found = findAmongEight(at, 0xFFFFU); found != -2) {
            return found;
        }
    }
    // The last places: the eight that end the text, less those already tried.
    if (at < end && fits >= 8) {
        const qsizetype base = fits - 8;
        const qsizetype found = findAmongEight(base, 0xFFFFU & ~((1U << (2 * (at - base))) - 1));
        return found == -2 ? -1 : found;
    }
#endif
    for (; at < end; ++at) {
        if (units[at] == first && units[at + length - 1] == last && matchesAt(at)) {
            return at;
        }
    }
    return -1;
}

// Text::isLetterMarkOrNumber, without the table for ASCII (letters and digits only).
bool inWord(char32_t c)
{
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    }
    return Text::isLetterMarkOrNumber(c);
}

// Whether the block can be scanned for the query whole: its needle and prefix hold no separator.
bool scannable(const SearchQuery& query)
{
    return !query.needle.isEmpty() && !query.prefix.isEmpty() && !query.needle.contains(kSeparator)
        && !query.prefix.contains(kSeparator);
}

} // namespace

FoldedWords FoldedWords::of(const QString& text)
{
    return FoldedWords {Text::folded(text)};
}

bool FoldedWords::matches(const QString& prefix, bool oneWord) const
{
    return matchesWords(text, prefix, oneWord);
}

ItemSearchTexts ItemSearchTexts::of(const Item& item, const QLocale& locale)
{
    // Folded first, so the block is sized once.
    QVarLengthArray<QString, 16> folded;
    folded.append(Text::searchFolded(item.title, locale));
    folded.append(Text::searchFolded(item.username, locale));
    for (const QString& url : item.urls) {
        folded.append(Text::searchFolded(ItemSearch::host(url), locale));
    }
    for (const QString& tag : item.tags) {
        folded.append(Text::searchFolded(tag, locale));
    }
    const qsizetype words = folded.size();
    folded.append(Text::folded(item.notes));
    for (const Field& field : item.extra) {
        if (!field.secret) {
            folded.append(Text::folded(field.label));
            folded.append(Text::folded(field.value));
        }
    }
    qsizetype size = 0;
    bool holdsSeparator = false;
    for (const QString& text : folded) {
        size += text.size() + 1;
        holdsSeparator = holdsSeparator || text.contains(kSeparator);
    }
    ItemSearchTexts texts;
    texts.locale = locale;
    texts.text.reserve(size);
    if (holdsSeparator) {
        texts.ends.reserve(folded.size());
    }
    for (qsizetype i = 0; i < folded.size(); ++i) {
        if (i == 1) {
            texts.othersStart = texts.text.size();
        }
        if (i == words) {
            texts.wordsStart = texts.text.size();
        }
        texts.text += folded[i];
        texts.text += kSeparator;
        if (holdsSeparator) {
            texts.ends.append(texts.text.size() - 1);
        }
    }
    return texts;
}

QList<std::pair<int, QStringView>> ItemSearchTexts::texts() const
{
    QList<std::pair<int, QStringView>> list;
    const QStringView block(text);
    qsizetype start = 0;
    qsizetype next = 0;
    while (start < block.size()) {
        const qsizetype end = ends.isEmpty() ? block.indexOf(kSeparator, start) : ends.at(next++);
        list.append({start < othersStart ? 0 : start < wordsStart ? 1 : 2, block.sliced(start, end - start)});
        start = end + 1;
    }
    return list;
}

std::optional<int> ItemSearchTexts::rank(const SearchQuery& query) const
{
    if (query.empty) {
        return 0;
    }
    return scannable(query) ? rankBlock(query, query.prefix == query.needle) : rankText(query);
}

std::optional<int> ItemSearchTexts::rankText(const SearchQuery& query) const
{
    for (const auto& [kind, folded] : texts()) {
        if (kind < 2 ? folded.contains(query.needle) : matchesWords(folded, query.prefix, query.oneWord)) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<int> ItemSearchTexts::rankBlock(const SearchQuery& query, bool prefixIsNeedle) const
{
    // The title comes first, so the first match before the notes tells a title from the others.
    // When the prefix is the needle (most queries), one scan of the block goes on into the notes.
    const qsizetype limit = prefixIsNeedle ? text.size() : wordsStart;
    qsizetype at = find(text, query.needle, 0, limit);
    if (at >= 0 && at < wordsStart) {
        return at < othersStart ? 0 : 1;
    }
    if (!prefixIsNeedle) {
        at = find(text, query.prefix, wordsStart, text.size());
    }
    // FoldedWords::matches: the prefix at the start of a text, or (one word) at a word start.
    while (at >= 0) {
        if (startsText(at) || (query.oneWord && startsWord(at))) {
            return 2;
        }
        at = find(text, query.prefix, at + 1, text.size());
    }
    return std::nullopt;
}

bool ItemSearchTexts::startsText(qsizetype at) const
{
    // The title and the user name come before the notes, so `at - 1` is a place of the block.
    return ends.isEmpty() ? text.at(at - 1) == kSeparator : std::binary_search(ends.begin(), ends.end(), at - 1);
}

bool ItemSearchTexts::startsWord(qsizetype at) const
{
    // As forEachWordStart finds them, looking back one code point from a place inside a text.
    const QStringView block(text);
    const QChar before = block[at - 1];
    if (block[at].isLowSurrogate() && before.isHighSurrogate()) {
        return false;
    }
    qsizetype i = at;
    if (!inWord(Text::nextCodePoint(block, i))) {
        return false;
    }
    char32_t previous = before.unicode();
    if (before.isLowSurrogate() && at >= 2 && block[at - 2].isHighSurrogate()) {
        previous = QChar::surrogateToUcs4(block[at - 2], before);
    }
    return !inWord(previous);
}

SearchIndex::SearchIndex(const QList<ItemSearchTexts>& texts)
    : m_texts(texts)
{ }

QList<std::optional<int>> SearchIndex::ranks(const SearchQuery& query) const
{
    QList<std::optional<int>> ranks(m_texts.size());
    std::optional<int>* const places = ranks.data();
    if (query.empty || !scannable(query)) {
        for (qsizetype i = 0; i < m_texts.size(); ++i) {
            places[i] = m_texts.at(i).rank(query);
        }
        return ranks;
    }
    const bool prefixIsNeedle = query.prefix == query.needle;
    for (qsizetype i = 0; i < m_texts.size(); ++i) {
        places[i] = m_texts.at(i).rankBlock(query, prefixIsNeedle);
    }
    return ranks;
}

namespace {

// The host as written in `address`: QUrl lower-cases it, but the search compares under the user's
// locale (a Turkish dotted or dotless i folds differently from its lower-case form) and the "www."
// test is exact. The written host is taken only when it is the parsed one apart from letter case.
QString writtenHost(const QString& address, const QString& parsed)
{
    const qsizetype schemeEnd = address.indexOf(QStringLiteral("://"));
    qsizetype end = address.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = address.indexOf(stop, schemeEnd + 3);
        if (at >= 0 && at < end) {
            end = at;
        }
    }
    QStringView authority = QStringView(address).sliced(schemeEnd + 3, end - schemeEnd - 3);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        authority = authority.sliced(at + 1);
    }
    if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0 && !authority.endsWith(u']')) {
        authority = authority.first(colon);
    }
    return authority.compare(parsed, Qt::CaseInsensitive) == 0 ? authority.toString() : parsed;
}

} // namespace

namespace ItemSearch {

QString host(const QString& text)
{
    const QString address = text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text;
    const QUrl url(address, QUrl::StrictMode);
    QString host = url.isValid() ? url.host() : QString();
    if (host.isEmpty()) {
        host = text;
    } else {
        host = writtenHost(address, host);
    }
    if (host.startsWith(QStringLiteral("www."))) {
        host.remove(0, 4);
    }
    return host;
}

} // namespace ItemSearch
