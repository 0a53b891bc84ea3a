#include "shared/items/ItemSearch.h"

#include "shared/Text.h"
#include "shared/items/Item.h"

#include <QUrl>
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

} // namespace

FoldedWords FoldedWords::of(const QString& text)
{
    return FoldedWords {Text::folded(text)};
}

bool FoldedWords::matches(const QString& prefix, bool oneWord) const
{
    if (text.startsWith(prefix)) {
        return true;
    }
    if (!oneWord || prefix.isEmpty()) {
        return false;
    }
    const QChar first = prefix.front();
    const QStringView view(text);
    bool matched = false;
    forEachWordStart(view, [&](qsizetype at) {
        matched = view[at] == first && view.sliced(at).startsWith(prefix);
        return matched;
    });
    return matched;
}

ItemSearchTexts ItemSearchTexts::of(const Item& item, const QLocale& locale)
{
    ItemSearchTexts texts;
    texts.locale = locale;
    texts.title = Text::searchFolded(item.title, locale);
    texts.username = Text::searchFolded(item.username, locale);
    texts.hosts.reserve(item.urls.size());
    for (const QString& url : item.urls) {
        texts.hosts.append(Text::searchFolded(ItemSearch::host(url), locale));
    }
    texts.tags.reserve(item.tags.size());
    for (const QString& tag : item.tags) {
        texts.tags.append(Text::searchFolded(tag, locale));
    }
    // Sized once: the notes, then two texts a field shown.
    qsizetype shown = 0;
    for (const Field& field : item.extra) {
        shown += field.secret ? 0 : 1;
    }
    texts.words.reserve(1 + 2 * shown);
    texts.words.append(FoldedWords::of(item.notes));
    for (const Field& field : item.extra) {
        if (!field.secret) {
            texts.words.append(FoldedWords::of(field.label));
            texts.words.append(FoldedWords::of(field.value));
        }
    }
    return texts;
}

std::optional<int> ItemSearchTexts::rank(const SearchQuery& query) const
{
    if (query.empty) {
        return 0;
    }
    const QString& needle = query.needle;
    if (title.contains(needle)) {
        return 0;
    }
    if (username.contains(needle)) {
        return 1;
    }
    for (const QString& host : hosts) {
        if (host.contains(needle)) {
            return 1;
        }
    }
    for (const QString& tag : tags) {
        if (tag.contains(needle)) {
            return 1;
        }
    }
    for (const FoldedWords& text : words) {
        if (text.matches(query.prefix, query.oneWord)) {
            return 2;
        }
    }
    return std::nullopt;
}

namespace {

// What no needle holds (one that does is scored item by item), so no match spans two texts.
constexpr QChar kSeparator = QChar(0);

// The first place of `needle` in `haystack` from `from` on, or -1. Eight places at a time are
// tried by their first and last code units at once; only those that pass both are compared whole.
// Most places of a common first letter (an "r" for "ri") fail on the last one.
qsizetype find(QStringView haystack, QStringView needle, qsizetype from)
{
    const char16_t* const text = haystack.utf16();
    const char16_t* const wanted = needle.utf16();
    const qsizetype length = needle.size();
    const char16_t first = wanted[0];
    const char16_t last = wanted[length - 1];
    // Places at or after `end` leave too little room for the needle.
    const qsizetype end = haystack.size() - length + 1;
    const auto matchesAt
        = [&](qsizetype at) { return length <= 2 || std::equal(text + at + 1, text + at + length - 1, wanted + 1); };
    qsizetype at = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi16(static_cast<short>(first));
    const __m128i lasts = _mm_set1_epi16(static_cast<short>(last));
    for (; at + 8 <= end; at += 8) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + length - 1));
        auto both = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(starts, firsts), _mm_cmpeq_epi16(ends, lasts))));
        while (both != 0) {
            const int bit = std::countr_zero(both);
            if (matchesAt(at + bit / 2)) {
                return at + bit / 2;
            }
            both &= ~(3U << bit);
        }
    }
#endif
    for (; at < end; ++at) {
        if (text[at] == first && text[at + length - 1] == last && matchesAt(at)) {
            return at;
        }
    }
    return -1;
}

// Gives `rank` to every item without one whose part of `texts` holds the needle.
void markContaining(const QString& texts, const QList<qsizetype>& ends, const QString& needle, int rank,
    QList<std::optional<int>>& ranks)
{
    if (needle.isEmpty()) {
        for (std::optional<int>& r : ranks) {
            r = r ? r : rank;
        }
        return;
    }
    qsizetype from = 0;
    auto item = ends.begin();
    for (;;) {
        const qsizetype at = find(texts, needle, from);
        if (at < 0) {
            return;
        }
        item = std::upper_bound(item, ends.end(), at);
        std::optional<int>& r = ranks[item - ends.begin()];
        r = r ? r : rank;
        from = *item + 1;
    }
}

void append(QString& texts, const QString& text)
{
    texts += text;
    texts += kSeparator;
}

} // namespace

SearchIndex::SearchIndex(const QList<ItemSearchTexts>& texts)
    : m_texts(texts)
{
    qsizetype titles = 0;
    qsizetype others = 0;
    qsizetype words = 0;
    for (const ItemSearchTexts& item : texts) {
        titles += item.title.size() + 1;
        for (const FoldedWords& text : item.words) {
            words += text.text.size() + 1;
        }
        others += item.username.size() + 1;
        for (const QString& host : item.hosts) {
            others += host.size() + 1;
        }
        for (const QString& tag : item.tags) {
            others += tag.size() + 1;
        }
    }
    m_titles.reserve(titles);
    m_others.reserve(others);
    m_words.reserve(words);
    m_titleEnds.reserve(texts.size());
    m_otherEnds.reserve(texts.size());
    m_wordEnds.reserve(texts.size());
    m_textStart.assign(words, false);
    m_wordStart.assign(words, false);
    for (const ItemSearchTexts& item : texts) {
        append(m_titles, item.title);
        m_titleEnds.append(m_titles.size() - 1);
        append(m_others, item.username);
        for (const QString& host : item.hosts) {
            append(m_others, host);
        }
        for (const QString& tag : item.tags) {
            append(m_others, tag);
        }
        m_otherEnds.append(m_others.size() - 1);
        for (const FoldedWords& words : item.words) {
            const qsizetype start = m_words.size();
            append(m_words, words.text);
            m_textStart[start] = true;
            forEachWordStart(words.text, [&](qsizetype at) {
                m_wordStart[start + at] = true;
                return false;
            });
        }
        m_wordEnds.append(m_words.size() - 1);
    }
}

QList<std::optional<int>> SearchIndex::ranks(const SearchQuery& query) const
{
    QList<std::optional<int>> ranks(m_texts.size());
    if (query.empty || query.needle.contains(kSeparator)) {
        for (qsizetype i = 0; i < m_texts.size(); ++i) {
            ranks[i] = m_texts.at(i).rank(query);
        }
        return ranks;
    }
    markContaining(m_titles, m_titleEnds, query.needle, 0, ranks);
    markContaining(m_others, m_otherEnds, query.needle, 1, ranks);
    const QString& prefix = query.prefix;
    if (prefix.isEmpty() || prefix.contains(kSeparator)) {
        for (qsizetype i = 0; i < m_texts.size(); ++i) {
            for (const FoldedWords& text : m_texts.at(i).words) {
                if (!ranks.at(i) && text.matches(prefix, query.oneWord)) {
                    ranks[i] = 2;
                }
            }
        }
        return ranks;
    }
    // FoldedWords::matches: the prefix at the start of a text, or (one word) at a word start.
    qsizetype from = 0;
    auto item = m_wordEnds.begin();
    for (;;) {
        const qsizetype at = find(m_words, prefix, from);
        if (at < 0) {
            return ranks;
        }
        item = std::upper_bound(item, m_wordEnds.end(), at);
        std::optional<int>& r = ranks[item - m_wordEnds.begin()];
        if (!r && (m_textStart[at] || (query.oneWord && m_wordStart[at]))) {
            r = 2;
        }
        from = r ? *item + 1 : at + 1;
    }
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
