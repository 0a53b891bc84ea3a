#pragma once

// The parts of the search score (Item::searchRank), split so that a store can fold each item's
// texts once and score every keystroke against the folded forms.
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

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

// An item's searched texts, folded once.
struct ItemSearchTexts
{
    QLocale locale;
    QString title;
    QString username;
    QStringList hosts;
    QStringList tags;
    // The notes, then the label and value of each field that is not secret.
    QList<FoldedWords> words;

    static ItemSearchTexts of(const Item& item, const QLocale& locale);
    // Item::searchRank of the query the texts were folded for.
    std::optional<int> rank(const SearchQuery& query) const;
};

// The texts of every item of one list laid end to end, so that a keystroke scans each kind of text
// in one pass instead of item by item. ranks() gives for each item what its rank() gives.
class SearchIndex
{
public:
    SearchIndex() = default;
    explicit SearchIndex(const QList<ItemSearchTexts>& texts);

    qsizetype size() const { return m_texts.size(); }
    QList<std::optional<int>> ranks(const SearchQuery& query) const;

private:
    QList<ItemSearchTexts> m_texts;
    // The titles, and the user names, hosts and tags, each text followed by a separator;
    // *Ends[i] is the place of the separator that ends item i.
    QString m_titles;
    QList<qsizetype> m_titleEnds;
    QString m_others;
    QList<qsizetype> m_otherEnds;
    // The notes and fields (FoldedWords), the same way; a word may begin where the flag is set.
    // One bit a place (not a byte), all sized once.
    QString m_words;
    QList<qsizetype> m_wordEnds;
    std::vector<bool> m_textStart;
    std::vector<bool> m_wordStart;
};

namespace ItemSearch {
// The host of a stored address for searching: scheme added when missing, "www." dropped, the text
// itself when it has no host.
QString host(const QString& address);
} // namespace ItemSearch
