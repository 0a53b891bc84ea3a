// Peak memory while refusing imports that pass a limit, beside reading a small real export. Each case
// runs in a child process that makes its file, resets its peak and then reads the file as the import
// sheet does, so one case's peak never hides another's.
#include "exchange/ImportError.h"
#include "exchange/OnePasswordImporter.h"
#include "exchange/ZipError.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// VmHWM of this process in KiB, or -1.
qint64 peakKiB()
{
    // Without this file, as on systems other than Linux, the result is -1, which the parent treats
    // as no measurement.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // From "VmHWM:   5132 kB", mid(6) drops the label, trimmed() leaves "5132 kB", and the
            // part before the space gives 5132.
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Sets VmHWM back to the present resident size.
void resetPeak()
{
    // On Linux, writing 5 here resets the peak. If the file cannot be opened the old peak stays,
    // and the later readings include the memory used to make the input.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// Little-endian, as zip wants its fields: put(out, 8, 2) appends 08 00.
void put(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.append(char((value >> (8 * i)) & 0xFF));
    }
}

// An archive with one deflated "export.data" of 1 MiB of zeros whose headers claim 1.5 GiB.
QByteArray zipBomb()
{
    const QByteArray zeros(1 << 20, '\0');
    z_stream stream {};
    // Raw deflate without a zlib header, selected by the negative window bits, since that is what
    // a method 8 entry contains.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray body(qsizetype(deflateBound(&stream, uLong(zeros.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    stream.avail_in = uInt(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(body.data());
    stream.avail_out = uInt(body.size());
    deflate(&stream, Z_FINISH);
    body.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);

    const QByteArray name = "export.data";
    // 3 * 2^29 = 1,610,612,736 bytes, 1,536 times the real content. It still fits the 32-bit size
    // field, so no ZIP64 record is needed to make the claim.
    const quint64 claimed = quint64(3) << 29;
    QByteArray local;
    put(local, 0x04034b50, 4);
    put(local, 20, 2);
    put(local, 0, 2);
    put(local, 8, 2);
    put(local, 0, 4);
    put(local, 0, 4);
    // The compressed size is the true one, so the entry can be located and read; just the
    // uncompressed size is inflated. The directory repeats both values, so either header makes the
    // same claim.
    put(local, quint64(body.size()), 4);
    put(local, claimed, 4);
    put(local, quint64(name.size()), 2);
    put(local, 0, 2);
    QByteArray directory;
    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);
    put(directory, 20, 2);
    put(directory, 0, 2);
    put(directory, 8, 2);
    put(directory, 0, 4);
    put(directory, 0, 4);
    put(directory, quint64(body.size()), 4);
    put(directory, claimed, 4);
    put(directory, quint64(name.size()), 2);
    put(directory, 0, 2 + 2 + 2 + 2 + 4);
    // The only entry starts at the beginning of the archive.
    put(directory, 0, 4);
    directory += name;
    const QByteArray entries = local + name + body;
    QByteArray end;
    put(end, 0x06054b50, 4);
    put(end, 0, 4);
    put(end, 1, 2);
    put(end, 1, 2);
    put(end, quint64(directory.size()), 4);
    put(end, quint64(entries.size()), 4);
    put(end, 0, 2);
    return entries + directory + end;
}

// Writes `count` pieces made by `piece` to `path`, never holding more than one.
bool writePieces(const QString& path, const QByteArray& head, qint64 count, const std::function<QByteArray()>& piece)
{
    QFile out(path);
    // A write that returns fewer bytes than it was given counts as a failure, for the head and for
    // each piece.
    if (!out.open(QIODevice::WriteOnly) || out.write(head) != head.size()) {
        return false;
    }
    for (qint64 i = 0; i < count; ++i) {
        const QByteArray bytes = piece();
        if (out.write(bytes) != bytes.size()) {
            return false;
        }
    }
    return true;
}

// The benchmark's argument is cast to this type, so the order is the numbering 0 to 3 and a new
// case needs a wider DenseRange below.
enum class Input
{
    realCsv,
    zipBomb,
    longField,
    manyRows
};

// Sent through the pipe as raw bytes, so it must stay trivially copyable, without pointers or Qt
// containers.
struct Outcome
{
    qint64 peakKiB = -1;
    qint64 baseKiB = -1;
    int refused = -1; // 1 refused as too large, 0 read, -1 failed
};

// Makes the file, resets the peak and reads the file the way the import sheet does.
Outcome run(Input input, const QString& path)
{
    bool made = true;
    switch (input) {
    case Input::realCsv:
        // QFile::copy does not overwrite, so the path must not exist yet; each benchmark run
        // brings a new folder.
        made = QFile::copy(QStringLiteral(QLT_TESTDATA_DIR "/1password8.csv"), path);
        break;
    case Input::zipBomb: {
        // Leaving the case's block destroys this QFile and so closes the file before it is read
        // below.
        QFile out(path);
        made = out.open(QIODevice::WriteOnly) && out.write(zipBomb()) > 0;
        break;
    }
    case Input::longField: // one field of 100 MB
        // The head ends inside the second row's password, and 100 pieces of 1,000,000 bytes
        // without comma or line break extend that one field.
        made = writePieces(path, "title,password\nx,", 100, [] { return QByteArray(1'000'000, 'a'); });
        break;
    case Input::manyRows: { // 1,000,000 rows
        qint64 row = 0;
        // `row` is captured by reference and keeps counting across calls, so the second piece
        // starts at "Site 1000" and 1,000 pieces make rows 0 to 999,999.
        made = writePieces(path, "title,username,password\n", 1000, [&row] {
            QByteArray bytes;
            for (int i = 0; i < 1000; ++i, ++row) {
                bytes += "Site " + QByteArray::number(row) + ",user" + QByteArray::number(row) + ",pw-secret\n";
            }
            return bytes;
        });
        break;
    }
    }
    Outcome outcome;
    if (!made) {
        return outcome;
    }
    // After the file is made and before it is read, so the peak covers the reading alone and
    // baseKiB is where it began.
    resetPeak();
    outcome.baseKiB = peakKiB();
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return outcome;
        }
        // The archive is read into memory as a whole, while the CSV parser gets the open file. The
        // peak of the zip case includes the archive's bytes.
        if (input == Input::zipBomb) {
            benchmark::DoNotOptimize(OnePasswordImporter::parse1pux(file.readAll()));
        } else {
            benchmark::DoNotOptimize(OnePasswordImporter::parseCSV(file));
        }
        outcome.refused = 0;
    } catch (const ImportException& error) {
        // Other import errors give -1, yet the peak below is still recorded for them.
        outcome.refused = error.error() == ImportError::tooLarge ? 1 : -1;
    } catch (const ZipException& error) {
        outcome.refused = error.error() == ZipError::tooLarge ? 1 : -1;
    }
    // The file and the parsed result are gone by now, but the high-water mark still holds the most
    // they used.
    outcome.peakKiB = peakKiB();
    return outcome;
}

void BM_ImportPeakMemory(benchmark::State& state)
{
    const auto input = Input(state.range(0));
    QTemporaryDir folder;
    Outcome outcome;
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            const Outcome measured = run(input, folder.filePath(QStringLiteral("export")));
            // The struct is far smaller than a pipe's atomic write size, so it arrives in one
            // piece and the parent needs no read loop.
            const bool written = write(channel[1], &measured, sizeof measured) == ssize_t(sizeof measured);
            // Skips destructors, so the child's copy of `folder` does not delete the directory
            // that the parent owns.
            _exit(written ? 0 : 1);
        }
        // The parent must close its write end before reading. Otherwise a child that dies without
        // writing would leave the read waiting forever instead of returning 0 bytes.
        close(channel[1]);
        const bool read = ::read(channel[0], &outcome, sizeof outcome) == ssize_t(sizeof outcome);
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // A run that failed before its last reading still sends its Outcome, with peakKiB at -1,
        // so both conditions are needed.
        if (!read || outcome.peakKiB < 0) {
            state.SkipWithError("the child measured nothing");
            return;
        }
    }
    state.counters["peakMiB"] = double(outcome.peakKiB) / 1024.0;
    state.counters["beforeMiB"] = double(outcome.baseKiB) / 1024.0;
    state.counters["refused"] = outcome.refused;
}
BENCHMARK(BM_ImportPeakMemory)->ArgName("input")->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
