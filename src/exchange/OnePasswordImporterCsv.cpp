// The ".csv" reader of OnePasswordImporter.
#include "exchange/ImportError.h"
#include "exchange/OnePasswordImporter.h"

#include <QTextBoundaryFinder>

namespace OnePasswordImporter {

namespace {

// The text one user-perceived character at a time, with one of look-ahead: a carriage return with
// its line feed, or a quote with a combining mark, is one character. Nothing is kept per character.
class Characters
{
public:
    explicit Characters(const QString& text)
        : m_text(text)
        , m_finder(QTextBoundaryFinder::Grapheme, text)
    {
        advance();
        advance();
    }

    // Empty past the end.
    QStringView current() const { return m_current; }
    QStringView next() const { return m_next; }

    void advance()
    {
        m_current = m_next;
        const qsizetype end = m_finder.toNextBoundary();
        m_next = end < 0 ? QStringView() : QStringView(m_text).sliced(m_position, end - m_position);
        m_position = end < 0 ? m_position : end;
    }

private:
    const QString& m_text;
    QTextBoundaryFinder m_finder;
    qsizetype m_position = 0;
    QStringView m_current;
    QStringView m_next;
};

[[noreturn]] void tooLarge()
{
    throw ImportException(ImportError::tooLarge);
}

} // namespace

QList<QStringList> csvRows(const QString& text, const Limits& limits)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;

    const auto append = [&](QStringView c) {
        if (cell.size() + c.size() > limits.csvFieldCharacters) {
            tooLarge();
        }
        cell += c;
    };
    const auto endRow = [&] {
        // The header and at most csvRows rows after it.
        if (rows.size() > limits.csvRows) {
            tooLarge();
        }
        rows.append(row);
        row.clear();
    };
    for (Characters characters(text); !characters.current().isEmpty(); characters.advance()) {
        const QStringView c = characters.current();
        if (quoted) {
            if (c != u"\"") {
                append(c);
                continue;
            }
            if (characters.next().isEmpty()) {
                quoted = false;
                break;
            }
            if (characters.next() == u"\"") {
                append(c);
                characters.advance();
                continue;
            }
            // The closing quote: the next character is read unquoted.
            quoted = false;
            continue;
        }
        if (c == u"\"") {
            quoted = true;
        } else if (c == u",") {
            row.append(cell);
            cell.clear();
        } else if (c == u"\n" || c == u"\r\n") {
            row.append(cell);
            cell.clear();
            endRow();
        } else if (c != u"\r") {
            append(c);
        }
    }
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        endRow();
    }
    return rows;
}

std::optional<qsizetype> columnIndex(const QStringList& synonyms, const QStringList& header)
{
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (synonyms.contains(header[i])) {
            return i;
        }
    }
    return std::nullopt;
}

Summary parseCSV(const QString& text, const Limits& limits)
{
    Summary summary;
    const QList<QStringList> rows = csvRows(text, limits);
    if (rows.isEmpty()) {
        return summary;
    }
    QStringList header;
    for (const QString& cell : rows.first()) {
        header.append(cell.toLower());
    }
    const auto title = columnIndex({QStringLiteral("title"), QStringLiteral("name")}, header);
    const auto url = columnIndex({QStringLiteral("url"), QStringLiteral("website")}, header);
    const auto username = columnIndex({QStringLiteral("username"), QStringLiteral("login")}, header);
    const auto password = columnIndex({QStringLiteral("password")}, header);
    const auto otp = columnIndex({QStringLiteral("otpauth"), QStringLiteral("one-time password")}, header);
    const auto notes = columnIndex({QStringLiteral("notes"), QStringLiteral("notesplain")}, header);

    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        const auto cell = [&row](const std::optional<qsizetype>& column) {
            return column && *column < row.size() ? row[*column] : QString();
        };
        if (cell(title).isEmpty() && cell(password).isEmpty()) {
            continue;
        }
        Item item(cell(title).isEmpty() ? cell(url) : cell(title));
        item.username = cell(username);
        item.password = cell(password);
        item.totp = cell(otp);
        item.notes = cell(notes);
        if (!cell(url).isEmpty()) {
            item.urls.append(cell(url));
        }
        summary.entries.append({QStringLiteral("개인"), item});
    }
    return summary;
}

} // namespace OnePasswordImporter
