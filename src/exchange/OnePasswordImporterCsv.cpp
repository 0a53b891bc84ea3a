// The ".csv" reader of OnePasswordImporter.
#include "exchange/OnePasswordImporter.h"

#include <QTextBoundaryFinder>

namespace OnePasswordImporter {

namespace {

// Where each user-perceived character of the text begins, and the text's end: a carriage return
// with its line feed, or a quote with a combining mark, is one character.
QList<qsizetype> characterStarts(const QString& text)
{
    QList<qsizetype> starts {0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) {
        starts.append(finder.position());
    }
    return starts;
}

} // namespace

QList<QStringList> csvRows(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;

    const QList<qsizetype> starts = characterStarts(text);
    const qsizetype count = starts.size() - 1;
    const auto character = [&](qsizetype i) { return QStringView(text).mid(starts[i], starts[i + 1] - starts[i]); };
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView c = character(i);
        if (quoted) {
            if (c != u"\"") {
                cell += c;
                continue;
            }
            if (i + 1 == count) {
                quoted = false;
                break;
            }
            if (character(i + 1) == u"\"") {
                cell += c;
                ++i;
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
            rows.append(row);
            row.clear();
            cell.clear();
        } else if (c != u"\r") {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        rows.append(row);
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

Summary parseCSV(const QString& text)
{
    Summary summary;
    const QList<QStringList> rows = csvRows(text);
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
