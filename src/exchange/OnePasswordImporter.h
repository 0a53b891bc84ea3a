#pragma once

#include "exchange/ZipReader.h"
#include "platform/QltError.h"
#include "shared/JsonCoding.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <stdexcept>

// Readers of 1Password exports (".1pux" and ".csv") into items. Nothing here touches the store:
// the result is a summary that the import sheet shows and the import writes.
namespace OnePasswordImporter {

// One item read from an export, with the name of the export's vault it came from.
struct Entry
{
    QString vault;
    Item item;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// One attachment body; `attachment` is also in the owning item's `attachments`.
struct FileEntry
{
    QUuid itemID;
    Attachment attachment;
    QByteArray data;

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct Summary
{
    QList<Entry> entries;
    QList<FileEntry> files;
    qint64 missingFiles = 0; // file references that produced no attachment

    friend bool operator==(const Summary&, const Summary&) = default;
};

// "export.data" is not one JSON document.
class ExportDataError : public QltError
{
public:
    ExportDataError();
};

// Bounds no real export reaches: a file past one is refused before it costs memory in proportion.
struct Limits
{
    ZipLimits zip;
    qint64 exportDataBytes = qint64(128) << 20;
    qint64 items = 100'000;
    qint64 csvBytes = qint64(64) << 20; // for the reader of the file
    qint64 csvRows = 100'000; // after the header
    qint64 csvFieldCharacters = qint64(1) << 20;
};

// Reads a ".1pux" file. Throws ZipException when the archive cannot be read, has no
// "export.data" or passes `outputLimit` bytes of entry data (ZipError::tooLarge past a limit:
// entries, ratio, export.data's size, items), and ExportDataError when "export.data" is not JSON.
// "export.data" is read through simdjson; the few texts it refuses and the tree reads (integers
// past 64 bits, a leading byte-order mark) through the tree, so every file reads as the tree reads it.
Summary parse1pux(const QByteArray& bytes, qint64 outputLimit = MiniZip::kOutputLimit, const Limits& limits = {});

// Reads the text of a ".csv" export. Throws ImportException (ImportError::tooLarge) past the row or
// field limit, as soon as it is passed.
Summary parseCSV(const QString& text, const Limits& limits = {});
QList<QStringList> csvRows(const QString& text, const Limits& limits = {});
// The same read from a device in pieces of `pieceBytes`, decoded as UTF-8 as they come, so memory
// follows the rows kept and not the file. Also throws ImportError::unreadable when the device fails
// or the bytes are not UTF-8, and ImportError::tooLarge past `limits.csvBytes`.
constexpr qint64 kCsvPieceBytes = qint64(64) << 10;
Summary parseCSV(QIODevice& device, const Limits& limits = {}, qint64 pieceBytes = kCsvPieceBytes);
QList<QStringList> csvRows(QIODevice& device, const Limits& limits = {}, qint64 pieceBytes = kCsvPieceBytes);
// The leftmost position in the lower-cased header row equal to any of the synonyms.
std::optional<qsizetype> columnIndex(const QStringList& synonyms, const QStringList& header);

// The counts the import sheet shows.
QMap<ItemKind, int> countsByKind(const QList<Entry>& entries);
int oneTimeCodeCount(const QList<Entry>& entries);

} // namespace OnePasswordImporter
