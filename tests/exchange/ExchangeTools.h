#pragma once

#include "exchange/ZipError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Helpers of the exchange tests: the real tools that write the archives and tables we read.
namespace ExchangeTools {

constexpr const char* kPython = "/usr/bin/python3";

bool hasProgram(const QString& path);
// Runs a program to its end; false (with its output in `log`) unless it exits with 0.
bool run(const QString& program, const QStringList& arguments, const QString& workingDirectory, QString* log = nullptr,
    const QByteArray& input = {});
bool runPython(const QString& script, const QStringList& arguments, QString* log = nullptr);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// Little-endian numbers for patching and building archives.
void put16(QByteArray& bytes, qsizetype offset, quint16 value);
void put32(QByteArray& bytes, qsizetype offset, quint32 value);
void put64(QByteArray& bytes, qsizetype offset, quint64 value);
quint32 get32(const QByteArray& bytes, qsizetype offset);

// Raw DEFLATE as zlib writes it for any zip tool.
QByteArray deflateRaw(const QByteArray& input);

// One entry of a hand-made archive, for what no tool writes: the bytes are stored as given under
// the given method, with the given claimed size, central extra field and local offset field.
struct HandEntry
{
    HandEntry(QByteArray name, quint16 method, QByteArray body, quint32 usize, QByteArray centralExtra = {},
        std::optional<quint32> localField = std::nullopt);
    // A stored entry.
    HandEntry(QByteArray name, const QByteArray& body);

    QByteArray name;
    quint16 method;
    QByteArray body;
    quint32 usize;
    QByteArray centralExtra;
    std::optional<quint32> localField;
};

QByteArray handZip(const QList<HandEntry>& entries, const QByteArray& comment = {});

// The error the action threw as a ZipException; a test failure when it threw none.
ZipError zipErrorOf(const std::function<void()>& action);

} // namespace ExchangeTools
