#include "ExchangeTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace ExchangeTools {

bool hasProgram(const QString& path) { return QFileInfo(path).isExecutable(); }

bool run(const QString& program, const QStringList& arguments, const QString& workingDirectory, QString* log,
         const QByteArray& input)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory.isEmpty() ? QDir::tempPath() : workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        if (log) {
            *log = process.errorString();
        }
        return false;
    }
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
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | uchar(bytes[offset + i]);
    }
    return value;
}

} // namespace ExchangeTools
