#pragma once

#include "exchange/ZipError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>

// Bounds of MiniZip that no real export reaches, checked before anything is inflated.
struct ZipLimits
{
    qint64 entries = 100'000;
    // Uncompressed over compressed size of one deflated entry larger than ratioFloor; text
    // deflates some 5 to 15 times, a bomb of zeros a thousand times.
    qint64 ratio = 100;
    qint64 ratioFloor = qint64(16) << 20;
};

// A read-only reader of a zip archive held wholly in memory: the central directory (with the
// ZIP64 records), entries stored or raw-deflated. Every fault of the archive is a ZipException.
// No checksums are tested and general-purpose flags are ignored.
class MiniZip
{
public:
    // The most bytes one reader hands out in total over all its entries.
    static constexpr qint64 kOutputLimit = qint64(2) << 30;

    // Throws ZipError::bad when the central directory cannot be read, ZipError::tooLarge when it
    // lists more entries than the limit.
    explicit MiniZip(const QByteArray& data, qint64 outputLimit = kOutputLimit, ZipLimits limits = {});

    // Every entry name, in sorted order.
    QStringList names() const;
    bool contains(const QString& name) const { return m_entries.count(name) != 0; }

    // The size the entry claims uncompressed; ZipError::missing for an unknown name.
    qint64 claimedSize(const QString& name) const;
    // The entry's uncompressed bytes. Throws ZipError::missing for an unknown name,
    // ZipError::tooLarge for a deflated entry past the ratio limit and ZipError::bad for an entry
    // that cannot be read or would pass the output limit. `spare` bytes of capacity are left after
    // the data (the padding a parser reads past the end).
    QByteArray data(const QString& name, qsizetype spare = 0);

    // True once a read was refused for passing the output limit: the rest of the archive is
    // not to be read either.
    bool outputLimitReached() const { return m_limitReached; }

    // Exactly `size` bytes decoded from raw DEFLATE, or ZipError::bad.
    static QByteArray inflateRaw(const QByteArray& raw, qint64 size, qsizetype spare = 0);

private:
    struct Entry
    {
        qint64 method = 0;
        qint64 csize = 0;
        qint64 usize = 0;
        qint64 local = 0;
    };

    QByteArray m_bytes;
    std::map<QString, Entry> m_entries;
    qint64 m_outputLimit;
    ZipLimits m_limits;
    qint64 m_output = 0;
    bool m_limitReached = false;
};
