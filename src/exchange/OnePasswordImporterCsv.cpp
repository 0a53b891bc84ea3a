// The ".csv" reader of OnePasswordImporter.
#include "exchange/ImportError.h"
#include "exchange/OnePasswordImporter.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace OnePasswordImporter {

namespace {

[[noreturn]] void tooLarge()
{
    throw ImportException(ImportError::tooLarge);
}

// Splits text into rows as it arrives, one user-perceived character at a time: a carriage return
// with its line feed, or a quote with a combining mark, is one character. The last character of
// what has arrived is held until more text (or the end) shows whether it goes on.
class RowReader
{
public:
    explicit RowReader(const Limits& limits)
        : m_limits(limits)
    { }

    // Every boundary before the end of the pending text closes a character; one at the very end
    // proves nothing yet. Feeding "a\r" takes "a" and keeps "\r"; if "\nb" follows, "\r\n" is
    // taken as one character and ends one row, not two.
    void feed(QStringView text)
    {
        m_pending += text;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_pending);
        qsizetype start = 0;
        qsizetype end = finder.toNextBoundary();
        while (end >= 0 && end < m_pending.size()) {
            take(QStringView(m_pending).sliced(start, end - start));
            start = end;
            end = finder.toNextBoundary();
        }
        m_pending.remove(0, start);
        // A character longer than a field is refused wherever it lands.
        if (m_pending.size() > m_limits.csvFieldCharacters) {
            tooLarge();
        }
    }

    // Unlike feed, this also takes the character that ends at the end of the text, since nothing
    // can extend it now. The rows are moved out, so a reader serves one text.
    QList<QStringList> finish()
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_pending);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
            take(QStringView(m_pending).sliced(start, end - start));
            start = end;
        }
        m_pending.clear();
        // Keeps a last row that has no line break. After "a,b\n" both are empty and no extra row
        // appears; after "a," the row already holds "a", so an empty second cell is added.
        if (!m_cell.isEmpty() || !m_row.isEmpty()) {
            m_row.append(m_cell);
            endRow();
        }
        return std::move(m_rows);
    }

private:
    enum class State
    {
        unquoted,
        quoted,
        // A quote was seen inside quotes; the next character decides whether it was half of a
        // doubled quote or the closing one.
        quoteInQuoted
    };

    // For "a""b",c the second quote waits, the third makes it a literal quote, and the fourth
    // closes when the comma arrives, giving the cells a"b and c. Commas and line breaks inside
    // quotes are kept as text.
    void take(QStringView c)
    {
        if (m_state == State::quoted) {
            if (c == u"\"") {
                m_state = State::quoteInQuoted;
            } else {
                append(c);
            }
            return;
        }
        if (m_state == State::quoteInQuoted) {
            if (c == u"\"") {
                // A doubled quote stands for one.
                append(c);
                m_state = State::quoted;
                return;
            }
            // The closing quote: this character is read unquoted.
            m_state = State::unquoted;
        }
        // Quotes may open in the middle of a cell: ab"c,d" reads as abc,d.
        if (c == u"\"") {
            m_state = State::quoted;
        } else if (c == u",") {
            m_row.append(m_cell);
            m_cell.clear();
        } else if (c == u"\n" || c == u"\r\n") {
            m_row.append(m_cell);
            m_cell.clear();
            // A lone carriage return outside quotes is dropped and does not end the row.
            endRow();
        } else if (c != u"\r") {
            append(c);
        }
    }

    void append(QStringView c)
    {
        // Checked before the cell grows; a field of exactly the limit passes. Sizes are in UTF-16
        // units.
        if (m_cell.size() + c.size() > m_limits.csvFieldCharacters) {
            tooLarge();
        }
        m_cell += c;
    }

    // With csvRows at 2, the header and two rows find sizes 0, 1 and 2 and pass; the next finds 3
    // and throws. Blank lines count too, as rows of one empty cell.
    void endRow()
    {
        // The header and at most csvRows rows after it.
        if (m_rows.size() > m_limits.csvRows) {
            tooLarge();
        }
        m_rows.append(m_row);
        m_row.clear();
    }

    // Held by reference, so the caller's limits must outlive the reader.
    const Limits& m_limits;
    QString m_pending;
    State m_state = State::unquoted;
    QList<QStringList> m_rows;
    QStringList m_row;
    QString m_cell;
};

} // namespace

QList<QStringList> csvRows(const QString& text, const Limits& limits)
{
    RowReader reader(limits);
    reader.feed(text);
    return reader.finish();
}

// pieceBytes must be above zero. A read of 0 bytes counts as the end, so the device needs its data
// at hand, as a file has.
QList<QStringList> csvRows(QIODevice& device, const Limits& limits, qint64 pieceBytes)
{
    RowReader reader(limits);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    qint64 total = 0;
    while (true) {
        const qint64 read = device.read(piece.data(), pieceBytes);
        if (read < 0) {
            throw ImportException(ImportError::unreadable);
        }
        if (read == 0) {
            break;
        }
        total += read;
        // Tested before decoding, so the piece that passes the limit is never decoded or split.
        if (total > limits.csvBytes) {
            tooLarge();
        }
        // The decoder keeps a character split between pieces until its last byte arrives.
        const QString text = decoder.decode(QByteArrayView(piece.constData(), read));
        if (decoder.hasError()) {
            throw ImportException(ImportError::unreadable);
        }
        reader.feed(text);
    }
    return reader.finish();
}

std::optional<qsizetype> columnIndex(const QStringList& synonyms, const QStringList& header)
{
    // The header is the outer loop, so column order decides, not synonym order: "name,title" gives
    // 0 even when "title" is the first synonym.
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (synonyms.contains(header[i])) {
            return i;
        }
    }
    return std::nullopt;
}

namespace {

Summary summaryOf(const QList<QStringList>& rows)
{
    Summary summary;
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
        // A column the header lacks, or one past the end of a short row, reads as empty.
        const auto cell = [&row](const std::optional<qsizetype>& column) {
            return column && *column < row.size() ? row[*column] : QString();
        };
        // Drops blank lines, and also rows holding only a website or user name.
        if (cell(title).isEmpty() && cell(password).isEmpty()) {
            continue;
        }
        // A row with a password but no title is named by its website.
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

} // namespace

// All rows are read before any becomes an item, so a passed limit throws without a partial
// summary.
Summary parseCSV(const QString& text, const Limits& limits)
{
    return summaryOf(csvRows(text, limits));
}

Summary parseCSV(QIODevice& device, const Limits& limits, qint64 pieceBytes)
{
    return summaryOf(csvRows(device, limits, pieceBytes));
}

} // namespace OnePasswordImporter
