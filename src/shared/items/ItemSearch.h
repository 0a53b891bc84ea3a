#pragma once

// The parts of the search score (Item::searchRank), split so that a store can fold each item's
// texts once and score every keystroke against the folded forms.
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

struct Item;

// A query in the forms the score compares.
struct SearchQuery
{
    bool empty = true;
    QString needle; // folded under the locale, for containment
    QString prefix; // folded by the root rules, for word starts
    bool oneWord = true;

    static SearchQuery of(const QString& query, const QLocale& locale);
};

// A text folded by the root rules. A word begins where a letter, mark or number follows anything
// else or the start of the text; those places are found when asked, not kept beside every text.
struct FoldedWords
{
    QString text;

    static FoldedWords of(const QString& text);
    // True when the text begins with the prefix, or (for a one-word prefix) a word of it does.
    bool matches(const QString& prefix, bool oneWord) const;
};

// An item's searched texts, folded once, in one block that the memos and the index share: the
// title, the user name, the hosts and the tags (folded under the locale), then the notes and the
// label and value of each field that is not secret (by the root rules), each text followed by a
// separator (QChar(0)), so that a scan of the block never runs a match from one text into the next.
struct ItemSearchTexts
{
    QLocale locale;
    QString text;
    // Where the user name begins, and where the notes begin.
    qsizetype othersStart = 0;
    qsizetype wordsStart = 0;
    // The place of the separator that ends each text, kept only when a text holds the separator
    // itself (then a separator does not always end a text).
    QList<qsizetype> ends;

    static ItemSearchTexts of(const Item& item, const QLocale& locale);
    // Item::searchRank of the query the texts were folded for.
    std::optional<int> rank(const SearchQuery& query) const;
    // The texts one by one, as folded, each with the kind it belongs to (0 the title, 1 the user
    // name, a host or a tag, 2 the notes or a field).
    QList<std::pair<int, QStringView>> texts() const;

private:
    friend class SearchIndex;
    // The rank of a query whose needle and prefix hold no separator, from scans of the block.
    std::optional<int> rankBlock(const SearchQuery& query, bool prefixIsNeedle) const;
    // The rank of any query, text by text.
    std::optional<int> rankText(const SearchQuery& query) const;
    bool startsText(qsizetype at) const;
    bool startsWord(qsizetype at) const;
};

// The search over every item of one list, item by item over the blocks the memos hold, so no text is
// held twice. ranks() gives for each item what its rank() gives.
class SearchIndex
{
public:
    SearchIndex() = default;
    explicit SearchIndex(const QList<ItemSearchTexts>& texts);

    qsizetype size() const { return m_texts.size(); }
    QList<std::optional<int>> ranks(const SearchQuery& query) const;

private:
    // Shared with the list it was made from: not a copy of the texts.
    QList<ItemSearchTexts> m_texts;
};

namespace ItemSearch {
// The host of a stored address for searching: scheme added when missing, "www." dropped, the text
// itself when it has no host.
QString host(const QString& address);
} // namespace ItemSearch
