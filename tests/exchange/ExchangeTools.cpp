/*
 * Supplies the exchange tests with input from two sides: outside programs run as child processes,
 * and archives built byte by byte in memory. The archive builder writes its numbers through the
 * little-endian setters into zero-filled headers, so a field it doesn't set stays zero. A failed
 * program run comes back as false and an unreadable file as an empty array. No state is kept
 * between calls.
 */
#include "ExchangeTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <zlib.h>

namespace ExchangeTools {

bool hasProgram(const QString& path)
{
    return QFileInfo(path).isExecutable();
}

bool run(const QString& program, const QStringList& arguments, const QString& workingDirectory, QString* log,
    const QByteArray& input)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory.isEmpty() ? QDir::tempPath() : workingDirectory);
    // Standard output and standard error share one stream, so the log also holds a failing
    // program's error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        if (log) {
            *log = process.errorString();
        }
        return false;
    }
    // The input is queued before the channel is closed. Without the close, a program that reads
    // standard input to its end would keep waiting.
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    if (log) {
        *log = QString::fromUtf8(process.readAll());
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool runPython(const QString& script, const QStringList& arguments, QString* log)
{
    return run(QString::fromLatin1(kPython), QStringList {QStringLiteral("-c"), script} + arguments, {}, log);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

// Overwrites bytes in place, so the array must already reach offset + 1. 0x1234 is stored as 34
// 12.
void put16(QByteArray& bytes, qsizetype offset, quint16 value)
{
    for (int i = 0; i < 2; ++i) {
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
    }
}

void put32(QByteArray& bytes, qsizetype offset, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
    }
}

void put64(QByteArray& bytes, qsizetype offset, quint64 value)
{
    for (int i = 0; i < 8; ++i) {
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
    }
}

quint32 get32(const QByteArray& bytes, qsizetype offset)
{
    quint32 value = 0;
    // Goes from the highest byte down, so 50 4b 03 04 gives 0x04034b50.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | uchar(bytes[offset + i]);
    }
    return value;
}

QByteArray deflateRaw(const QByteArray& input)
{
    z_stream stream {};
    // Negative window bits leave out the zlib header and trailer, which a zip entry must not
    // carry.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The buffer has the worst-case size, so one call with Z_FINISH can write the whole stream;
    // the resize below cuts it to the real length.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(input.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

HandEntry::HandEntry(QByteArray name, quint16 method, QByteArray body, quint32 usize, QByteArray centralExtra,
    std::optional<quint32> localField)
    : name(std::move(name))
    , method(method)
    , body(std::move(body))
    , usize(usize)
    , centralExtra(std::move(centralExtra))
    , localField(localField)
{ }

HandEntry::HandEntry(QByteArray name, const QByteArray& body)
    : HandEntry(std::move(name), 0, body, quint32(body.size()))
{ }

QByteArray handZip(const QList<HandEntry>& entries, const QByteArray& comment)
{
    QByteArray out;
    QList<quint32> offsets;
    for (const HandEntry& e : entries) {
        // Taken before the header is added. With a first entry of name "a" and body "b", the
        // second starts at 30 + 1 + 1 = 32.
        offsets.append(quint32(out.size()));
        QByteArray header(30, '\0');
        put32(header, 0, 0x04034b50);
        put16(header, 8, e.method);
        put32(header, 18, quint32(e.body.size()));
        put32(header, 22, e.usize);
        put16(header, 26, quint16(e.name.size()));
        out += header + e.name + e.body;
    }
    const quint32 directory = quint32(out.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const HandEntry& e = entries[i];
        QByteArray record(46, '\0');
        put32(record, 0, 0x02014b50);
        put16(record, 10, e.method);
        put32(record, 20, quint32(e.body.size()));
        put32(record, 24, e.usize);
        put16(record, 28, quint16(e.name.size()));
        put16(record, 30, quint16(e.centralExtra.size()));
        // A given local offset replaces the true one, so a test can point the directory at a wrong
        // place.
        put32(record, 42, e.localField.value_or(offsets[i]));
        out += record + e.name + e.centralExtra;
    }
    QByteArray end(22, '\0');
    put32(end, 0, 0x06054b50);
    put16(end, 8, quint16(entries.size()));
    put16(end, 10, quint16(entries.size()));
    // The end record is not yet part of the output, so the difference is the length of the
    // directory alone.
    put32(end, 12, quint32(out.size()) - directory);
    put32(end, 16, directory);
    put16(end, 20, quint16(comment.size()));
    return out + end + comment;
}

ZipError zipErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ZipException& e) {
        return e.error();
    }
    // This marks the test as failed without leaving the function, so a value must still be
    // returned.
    ADD_FAILURE() << "no ZipException";
    return ZipError::missing;
}

} // namespace ExchangeTools
