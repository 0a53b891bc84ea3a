/*
 * Checks how a CSV export is split into rows and how the rows become items. The same text goes
 * through several readers, whose rows must agree: the importer's streaming one with pieces of a
 * chosen size, a plain one here that holds the text whole, and Python's csv module. Above the
 * rows, header names select the columns and each row that is kept becomes an entry, which
 * expectItem() compares field by field. Small Limits let texts of a few characters reach the
 * refusal of oversized input.
 */
#include "ExchangeTools.h"
#include "exchange/ImportError.h"
#include "exchange/OnePasswordImporter.h"
#include "support/MissingPeer.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>
#include <random>

using namespace ExchangeTools;
using namespace OnePasswordImporter;

namespace {

const QString kCsv = QStringLiteral(QLT_TESTDATA_DIR "/1password8.csv");

// Python's csv module reads a file into rows, printed as JSON.
const char* const kReadScript = R"PY(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f))))
)PY";

// Python's csv module writes a table with the given header and tricky cells.
const char* const kWriteScript = R"PY(
import csv, json, sys
header = json.loads(sys.argv[2])
cells = ['plain', 'with, comma', 'with "quotes"', 'two\nlines', 'crlf\r\ninside', '', ' padded ',
         '한글 셀', 'e\u0301 combining', '"', ',', 'back\\slash', "it's", '😀 emoji']
rows = [header]
for r in range(12):
    rows.append([cells[(r * 5 + c * 3) % len(cells)] if (r + c) % 7 else '' for c in range(len(header))])
with open(sys.argv[1], 'w', newline='', encoding='utf-8') as f:
    csv.writer(f, quoting=csv.QUOTE_ALL if len(sys.argv) > 3 else csv.QUOTE_MINIMAL).writerows(rows)
)PY";

// When the script fails, this records a failure with its output and returns no rows, so a caller
// must check the size before it takes a row by index.
QList<QStringList> pythonRows(const QString& path)
{
    QString out;
    if (!runPython(QString::fromUtf8(kReadScript), {path}, &out)) {
        ADD_FAILURE() << out.toStdString();
        return {};
    }
    QList<QStringList> rows;
    for (const auto& row : QJsonDocument::fromJson(out.toUtf8()).array()) {
        QStringList cells;
        for (const auto& cell : row.toArray()) {
            cells.append(cell.toString());
        }
        rows.append(cells);
    }
    return rows;
}

QString readText(const QString& path)
{
    return QString::fromUtf8(readFile(path));
}

struct Expected
{
    QString title, url, username, password, totp, notes;
};

void expectItem(const Entry& entry, const Expected& e)
{
    SCOPED_TRACE(e.title.toStdString());
    EXPECT_EQ(entry.vault, "개인");
    const Item& item = entry.item;
    EXPECT_EQ(item.kind, ItemKind::login);
    EXPECT_EQ(item.title, e.title);
    EXPECT_EQ(item.urls, e.url.isEmpty() ? QStringList() : QStringList {e.url});
    EXPECT_EQ(item.username, e.username);
    EXPECT_EQ(item.password, e.password);
    EXPECT_EQ(item.totp, e.totp);
    EXPECT_EQ(item.notes, e.notes);
    // Columns such as Favorite, Archived and Tags may be present and filled in; the importer does
    // not take them over, so these stay at their defaults.
    EXPECT_TRUE(item.extra.isEmpty() && item.attachments.isEmpty() && item.tags.isEmpty());
    EXPECT_FALSE(item.favorite || item.archived || item.trashed);
}

// The reader as it was when it took the whole text at once, kept to check the streaming one against.
QList<QStringList> wholeTextRows(const QString& text, const Limits& limits)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // Tested before the cell grows, so a field of exactly the limit passes. The length is in
    // UTF-16 units: a 😀 counts as two.
    const auto append = [&](QStringView c) {
        if (cell.size() + c.size() > limits.csvFieldCharacters) {
            throw ImportException(ImportError::tooLarge);
        }
        cell += c;
    };
    const auto endRow = [&] {
        // The header is a row too: with csvRows at 3 the list may grow to four, and the fifth row
        // is refused.
        if (rows.size() > limits.csvRows) {
            throw ImportException(ImportError::tooLarge);
        }
        rows.append(row);
        row.clear();
    };
    QList<QStringView> characters;
    // Cutting at grapheme boundaries keeps "\r\n" in one piece and ties a combining mark to the
    // character before it, so a quote with an accent does not equal the bare quote below. The
    // views point into text, which must outlive them.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        characters.append(QStringView(text).sliced(start, end - start));
        start = end;
    }
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QStringView c = characters[i];
        const QStringView next = i + 1 < characters.size() ? characters[i + 1] : QStringView();
        if (quoted) {
            if (c != u"\"") {
                append(c);
                continue;
            }
            // A quote at the very end closes the field. If the text is just two quotes, nothing
            // was gathered and no row results; if "a," came before them, the row already has a
            // cell and the empty one is added after the loop.
            if (next.isEmpty()) {
                quoted = false;
                break;
            }
            if (next == u"\"") {
                append(c);
                ++i;
                continue;
            }
            // The closing quote is dropped and the cell goes on, so ab"c,d"e gives the single cell
            // abc,de.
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
            // A lone carriage return is dropped without ending the row, so b\rc becomes bc.
            append(c);
        }
    }
    // Takes in a last line without a line end, and a quoted field that was never closed. After a
    // final line end both are empty, and no extra row appears.
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        endRow();
    }
    return rows;
}

// Rows, or nothing when the reader refuses the text as too large.
template <typename Read> std::optional<QList<QStringList>> rowsOrRefused(Read read)
{
    // Results are compared in this form, so a refusal by one reader must be matched by a refusal
    // of the other. An import error of another kind fails the test.
    try {
        return read();
    } catch (const ImportException& error) {
        EXPECT_EQ(error.error(), ImportError::tooLarge);
        return std::nullopt;
    }
}

} // namespace

TEST(CsvImport, StreamingReadAgreesWithTheWholeTextReaderAtEveryPieceSize)
{
    QStringList texts {"", "a,b\n", "a,b\r\nc,d", "a,b\rc,d\r", "a\n\nb\n", "\"x, \"\"y\"\"\nz\",after\n",
        "ab\"c,d\"e,f\n", "a,\"unclosed,\nrest", "a,\"\"", "\"\"", "a,", "\"\u0301x,b\n", "title\na\nb\nc\nd\n",
        "title\n\n\n\n\n", "title\n\"1234\"\"678\"\n", "title\n\"1234\n6789\"\n", "title,password\nx,\"123456789"};
    // Pieces that split quotes, line ends, multi-byte characters and combining sequences.
    const QStringList alphabet {"a", ",", "\"", "\n", "\r", "\r\n", "\u00e9", "\ud55c", "\U0001F600", "\u0301",
        "\U0001F1F0", "\U0001F1F7", "\u200d", "\u1100", "\u1161"};
    // The seed is fixed, so a run that fails can be repeated with the same texts.
    std::mt19937 random(28);
    for (int i = 0; i < 300; ++i) {
        QString text;
        const int length = std::uniform_int_distribution(0, 24)(random);
        for (int j = 0; j < length; ++j) {
            text += alphabet[std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(random)];
        }
        texts.append(text);
    }
    // Low enough that texts of up to 24 parts can exceed either limit, so refusals are compared as
    // well as rows.
    Limits limits;
    limits.csvRows = 3;
    limits.csvFieldCharacters = 8;
    for (const QString& text : texts) {
        const QByteArray bytes = text.toUtf8();
        const auto expected = rowsOrRefused([&] { return wholeTextRows(text, limits); });
        EXPECT_EQ(rowsOrRefused([&] { return csvRows(text, limits); }), expected) << text.toStdString();
        // Runs from single bytes, which cut every multi-byte character, up to one more than the
        // text's length, which takes it in one read.
        for (qint64 piece = 1; piece <= bytes.size() + 1; ++piece) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            EXPECT_EQ(rowsOrRefused([&] { return csvRows(buffer, limits, piece); }), expected)
                << text.toStdString() << " in pieces of " << piece;
        }
    }

    if (QFileInfo::exists(kCsv)) {
        const QString text = readText(kCsv);
        for (const qint64 piece : {1, 7, 64, 4096}) {
            QFile file(kCsv);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(csvRows(file, {}, piece), wholeTextRows(text, {})) << piece;
        }
    }
}

TEST(CsvImport, StreamingReadRefusesBadBytesAndFilesPastTheByteLimit)
{
    Limits limits;
    limits.csvBytes = 10;
    const QList<std::pair<QByteArray, ImportError>> cases {
        {"title\n\xff\n", ImportError::unreadable},
        {"title\n\xed\xa0\x80\n", ImportError::unreadable}, // an encoded surrogate
        {"title\nabcde", ImportError::tooLarge}, // 11 bytes
    };
    // The first two texts have 8 and 10 bytes, within the limit, so it is their bytes that are
    // refused and not their size. Each verdict must hold however the input is cut.
    for (const auto& [bytes, error] : cases) {
        for (const qint64 piece : {1, 4, 64}) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            try {
                parseCSV(buffer, limits, piece);
                ADD_FAILURE() << bytes.toStdString() << " was read";
            } catch (const ImportException& thrown) {
                EXPECT_EQ(thrown.error(), error) << bytes.toStdString();
            }
        }
    }
    // Exactly 10 bytes, to show that the limit itself is still allowed. value(0) gives an empty
    // entry if nothing was read, so the comparison fails instead of crashing.
    QBuffer buffer;
    buffer.setData("title\nabcd");
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(parseCSV(buffer, limits, 3).entries.value(0).item.title, "abcd");
}

TEST(CsvImport, ReadsTheRealExport)
{
    if (!QFileInfo::exists(kCsv)) {
        QLT_SKIP_OR_FAIL_IN_CI() << kCsv.toStdString() << " is absent: real exports come from ../shared/testdata";
    }
    const QString text = readText(kCsv);
    ASSERT_FALSE(text.isEmpty()) << "missing " << kCsv.toStdString();
    const Summary summary = parseCSV(text);
    EXPECT_TRUE(summary.files.isEmpty());
    EXPECT_EQ(summary.missingFiles, 0);
    ASSERT_EQ(summary.entries.size(), 14);

    // Read by hand from the file.
    expectItem(
        summary.entries[0], {"dpbx@afoqwdr.tx", "https://afoqwdr.tx", "dpbx", "9KVHnx:.S_S;cF`=CE@e\\p{v6", "", ""});
    expectItem(summary.entries[1],
        {"aib", "https://onlinebanking.aib.ie", "dpbx@fner.ws", "ws5T@;_UB[Q|P!8'`~z%XC'JHFUbf#IX _E0}:HF,[{ei0hBg14",
            "", ""});
    expectItem(summary.entries[2], {"empty password", "https://nhysdo.wg", "vkeelpbu", "", "", ""});
    expectItem(summary.entries[3],
        {"https://news.ycombinator.com", "https://news.ycombinator.com", "ostqxi", "1)Btf2EI~Tfb7g2A!Sy',*Sj#", "",
            ""});
    expectItem(summary.entries[5],
        {"dpbx@klivak.xb", "", "dpbx", "2cUqe}e9}>IVZf)Ye>3C8ZN,r", "", "This is a garbage address"});
    expectItem(summary.entries[12], {"empty entry", "", "", "", "", ""});
    expectItem(summary.entries[13],
        {"note", "", "", "", "",
            "This is a multiline note entry. Cube shank petroleum guacamole dart mower\n"
            "acutely slashing upper cringing lunchbox tapioca wrongful unbeaten sift."});

    // Every row as Python's csv module reads it.
    if (!hasProgram(QString::fromLatin1(kPython))) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 is missing";
    }
    const QList<QStringList> rows = pythonRows(kCsv);
    ASSERT_EQ(rows.size(), 15);
    EXPECT_EQ(csvRows(text), rows);
    // Row 0 is the header, so 15 rows match 14 entries and row i belongs to entry i - 1. That
    // holds because no row of this export is dropped. Column 8 has the notes; 5 to 7 are not
    // compared.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList& r = rows[i];
        expectItem(summary.entries[i - 1], {r[0], r[1], r[2], r[3], r[4], r[8]});
    }
}

TEST(CsvImport, HeaderVariantsAgreeWithPythonCsv)
{
    if (!hasProgram(QString::fromLatin1(kPython))) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 is missing";
    }
    struct Variant
    {
        const char* header; // JSON array
        // Columns of title, url, username, password, one-time code, notes; -1 when not recognised.
        int columns[6];
    };
    // Names match whatever their case, but not with spaces around them, so " title" counts as no
    // column. When name and title are both there, the one further left is taken: index 4 and not
    // 5.
    const QList<Variant> variants {
        {R"(["Title","Url","Username","Password","OTPAuth","Favorite","Archived","Tags","Notes"])", {0, 1, 2, 3, 4, 8}},
        {R"(["NAME","WEBSITE","LOGIN","PASSWORD","ONE-TIME PASSWORD","NOTESPLAIN"])", {0, 1, 2, 3, 4, 5}},
        {R"(["notes","password","username","url","name","title"])", {4, 3, 2, 1, -1, 0}},
        {R"([" title","url"," username","Password","otpauth "])", {-1, 1, -1, 3, -1, -1}},
        {R"(["Title","Login","Website","Notes"])", {0, 2, 1, -1, -1, 3}},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Variant& variant : variants) {
        for (const bool quoteAll : {false, true}) {
            SCOPED_TRACE(std::string(variant.header) + (quoteAll ? " quoted" : ""));
            const QString path = dir.filePath(QStringLiteral("t%1.csv").arg(n++));
            QStringList arguments {path, QString::fromUtf8(variant.header)};
            if (quoteAll) {
                // The script looks only at the number of arguments; one more than usual makes it
                // quote every cell.
                arguments.append(QStringLiteral("all"));
            }
            QString log;
            ASSERT_TRUE(runPython(QString::fromUtf8(kWriteScript), arguments, &log)) << log.toStdString();
            const QList<QStringList> rows = pythonRows(path);
            const QString text = readText(path);
            ASSERT_TRUE(text.contains(QStringLiteral("\r\n")));
            EXPECT_EQ(csvRows(text), rows);

            // Works out from Python's rows what the importer should give, so that its choice of
            // columns and rows is checked apart from the splitting.
            QList<Expected> expected;
            const auto& c = variant.columns;
            for (qsizetype i = 1; i < rows.size(); ++i) {
                const auto cell = [&](int column) { return column < 0 ? QString() : rows[i].value(column); };
                if (cell(c[0]).isEmpty() && cell(c[3]).isEmpty()) {
                    continue;
                }
                // In the first variant the first data row has an empty title and the address
                // "two\nlines", which becomes the title. Its password is a lone double quote, so
                // the row is kept.
                expected.append({cell(c[0]).isEmpty() ? cell(c[1]) : cell(c[0]), cell(c[1]), cell(c[2]), cell(c[3]),
                    cell(c[4]), cell(c[5])});
            }
            const Summary summary = parseCSV(text);
            ASSERT_EQ(summary.entries.size(), expected.size());
            for (qsizetype i = 0; i < expected.size(); ++i) {
                expectItem(summary.entries[i], expected[i]);
            }
        }
    }
}

TEST(CsvImport, SplittingRules)
{
    using Rows = QList<QStringList>;
    // A line break within quotes does not end a row, and an empty line is a row with one empty
    // cell.
    const QList<std::pair<QString, Rows>> cases {
        {"", {}}, {"a,b\n", {{"a", "b"}}}, {"a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}}, {"a,b\rc,d\r", {{"a", "bc", "d"}}},
        {"a\n\nb\n", {{"a"}, {""}, {"b"}}}, {"\"x, \"\"y\"\"\nz\",after\n", {{"x, \"y\"\nz", "after"}}},
        {"ab\"c,d\"e,f\n", {{"abc,de", "f"}}}, {"a,\"unclosed,\nrest", {{"a", "unclosed,\nrest"}}},
        {"a,\"\"", {{"a", ""}}}, {"\"\"", {}}, {"a,", {{"a", ""}}},
        {"\"\u0301x,b\n", {{"\"\u0301x", "b"}}}, // a quote with a combining mark is not a quote
    };
    for (const auto& [text, rows] : cases) {
        EXPECT_EQ(csvRows(text), rows) << text.toStdString();
    }

    // The order of the header decides, not that of the accepted names: name stands at 1, title at
    // 2.
    EXPECT_EQ(columnIndex({"title", "name"}, {"url", "name", "title"}), 1);
    EXPECT_EQ(columnIndex({"password"}, {"url", "name"}), std::nullopt);
}

TEST(CsvImport, RowRules)
{
    EXPECT_TRUE(parseCSV("").entries.isEmpty());
    EXPECT_TRUE(parseCSV("title,password\n").entries.isEmpty());

    // A row needs a title or a password. An address alone does not save the third row, but beside
    // a password it becomes the title of the fourth. The last row has one cell, and its missing
    // ones read as empty.
    const Summary summary = parseCSV("Title,URL,Password\n"
                                     ",,only password\n"
                                     "only title,,\n"
                                     ",https://url.example,\n"
                                     ",https://both.example,pw\n"
                                     ",,\n"
                                     "short\n");
    ASSERT_EQ(summary.entries.size(), 4);
    expectItem(summary.entries[0], {"", "", "", "only password", "", ""});
    expectItem(summary.entries[1], {"only title", "", "", "", "", ""});
    expectItem(summary.entries[2], {"https://both.example", "https://both.example", "", "pw", "", ""});
    expectItem(summary.entries[3], {"short", "", "", "", "", ""});

    // No password column: every titled row still comes in.
    EXPECT_EQ(parseCSV("name,login\na,x\nb,y\n,z\n").entries.size(), 2);
    const Date before = Date::now();
    // The row gives no date, so the item is stamped with the time of the import.
    EXPECT_GE(parseCSV("title\nnow\n").entries.value(0).item.created, before);
}

// Rows and one field's length are bounded: at the limit a file is read, one past it is refused as
// soon as the limit is passed.
TEST(CsvImport, RowAndFieldLimitsHoldAtAndJustPastThem)
{
    Limits limits;
    limits.csvRows = 3;
    limits.csvFieldCharacters = 8;
    // Only tooLarge counts as refused; a text that is read, or that fails for another reason,
    // gives false.
    const auto refused = [&](const QString& text) {
        try {
            parseCSV(text, limits);
        } catch (const ImportException& error) {
            return error.error() == ImportError::tooLarge;
        }
        return false;
    };
    EXPECT_EQ(parseCSV("title\na\nb\nc\n", limits).entries.size(), 3);
    EXPECT_EQ(parseCSV("title\na\nb\nc", limits).entries.size(), 3);
    EXPECT_TRUE(refused("title\na\nb\nc\nd\n"));
    EXPECT_TRUE(refused("title\na\nb\nc\nd"));
    EXPECT_TRUE(refused("title\n\n\n\n\n")); // empty lines count as rows

    EXPECT_EQ(parseCSV("title\n12345678\n", limits).entries.value(0).item.title, "12345678");
    // The doubled quote counts once: 4 + 1 + 3 is 8, just at the limit.
    EXPECT_EQ(parseCSV("title\n\"1234\"\"678\"\n", limits).entries.value(0).item.title, "1234\"678");
    EXPECT_TRUE(refused("title\n123456789\n"));
    // A line break inside quotes is part of the field, so 4 + 1 + 4 makes 9.
    EXPECT_TRUE(refused("title\n\"1234\n6789\"\n"));
    EXPECT_TRUE(refused("title,password\nx,\"123456789"));

    const Limits defaults;
    // 64 << 20 is 67,108,864 bytes, and the 1 << 20 below is 1,048,576 characters for one field.
    EXPECT_EQ(defaults.csvBytes, 64 << 20);
    EXPECT_EQ(defaults.csvRows, 100'000);
    EXPECT_EQ(defaults.csvFieldCharacters, 1 << 20);
}
