/*
 * Turns a downloaded zip into a checked bundle beside the installed one. stage() clears old
 * leftovers, reads the listing and the totals, judges both, and only then unpacks, verifies the
 * signature and compares builds. Each run of unzip is a child process awaited by the coroutine,
 * and the hashing goes to a worker thread. Refusals are thrown as UpdateBundleException, and
 * FolderGuard then removes the new folder; after the last check the folder belongs to the caller.
 */
#include "link/update/UpdateStaging.h"

#include "link/update/UpdateBundle.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroProcess>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>
#include <sys/resource.h>

namespace UpdateStaging {

namespace {

const QString unzipProgram = QStringLiteral("/usr/bin/unzip");
// More listing than this is refused unread (a hundred thousand long names).
constexpr qint64 kMaxListingBytes = qint64(64) << 20;

// Being noreturn, it lets callers use a value right after its check, as stage() does with
// `*bytes`.
[[noreturn]] void fail(UpdateBundleError error, const QString& detail = {})
{
    throw UpdateBundleException(error, detail);
}

// `ok` means a normal exit with status 0 within the time; `output` is standard output alone, as
// errors go to the null device.
struct ToolRun
{
    bool ok = false;
    QByteArray output;
};

// Runs unzip with `arguments`, its output capped; a stop request or the time bound kills it.
QCoro::Task<ToolRun> runUnzip(QStringList arguments, std::stop_token stop, bool limitFileSize)
{
    QProcess process;
    process.setProgram(unzipProgram);
    process.setArguments(arguments);
    // A read of its input gets end of file at once, so the tool cannot wait there for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (limitFileSize) {
        // In the child, before exec: a file past the bound ends unzip (SIGXFSZ).
        process.setChildProcessModifier([] {
            // Soft and hard limit are the same 1,073,741,824 bytes. Set in the child, they leave
            // the application's own files unbounded.
            const rlimit limit {rlim_t(kMaxFileBytes), rlim_t(kMaxFileBytes)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    ToolRun run;
    bool tooMuch = false;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&process, &run, &tooMuch] {
        run.output += process.readAllStandardOutput();
        // Checked after appending, so the output may pass 67,108,864 bytes by the last chunk read;
        // the flag makes the kill happen once.
        if (run.output.size() > kMaxListingBytes && !tooMuch) {
            tooMuch = true;
            process.kill();
        }
    });
    // If the stop came earlier, this runs at once and finds no process to kill; the check after
    // the wait still reports it. Declared after `process`, it is unregistered before the process
    // is destroyed.
    const std::stop_callback onStop(stop, [&process] { process.kill(); });
    process.start();
    auto finishing = qCoro(process).waitForFinished(std::chrono::milliseconds(kToolTimeout));
    const bool finished = co_await finishing;
    if (!finished) {
        process.kill();
        // Waits for the killed tool to be gone, so that it no longer writes into a folder the
        // caller is about to remove.
        process.waitForFinished(5000);
    }
    // Comes before the other results: a tool killed by a stop would otherwise look like a broken
    // archive.
    if (stop.stop_requested()) {
        fail(UpdateBundleError::stopped);
    }
    if (!tooMuch) {
        // Takes what arrived after the last readyRead signal.
        run.output += process.readAllStandardOutput();
    }
    if (tooMuch) {
        fail(UpdateBundleError::tooLarge);
    }
    run.ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    co_return run;
}

// "N files, X bytes uncompressed, Y bytes compressed: Z%" of `unzip -Zt`.
std::optional<qint64> claimedBytes(const QByteArray& totals)
{
    // "3 files, 1500 bytes uncompressed, ..." gives 1500; the optional "s" also admits "1 file".
    static const QRegularExpression pattern(QStringLiteral("^(\\d+) files?, (\\d+) bytes? uncompressed"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(totals.trimmed()));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // A number too large for 64 bits clears `ok` and counts as no total, which stage() refuses.
    const qint64 bytes = match.captured(2).toLongLong(&ok);
    return ok ? std::optional<qint64>(bytes) : std::nullopt;
}

// Removes the staging folder unless it was handed on.
class FolderGuard
{
public:
    explicit FolderGuard(QString folder)
        : m_folder(std::move(folder))
    { }
    ~FolderGuard()
    {
        // Empty means released. The test also matters because QDir of an empty path is the working
        // directory.
        if (!m_folder.isEmpty()) {
            QDir(m_folder).removeRecursively();
        }
    }
    // A copy would remove the folder a second time, even after the other had released it.
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;
    void release() { m_folder.clear(); }

private:
    QString m_folder;
};

} // namespace

QString folderPrefix(const QString& bundle)
{
    // "/home/a/X.app" gives "/home/a/.X.app.update-". The path must not end in a slash, as
    // fileName() would then be empty.
    const QFileInfo info(bundle);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".update-");
}

void removeLeftovers(const QString& bundle, std::chrono::seconds quiet)
{
    const QFileInfo prefix(folderPrefix(bundle));
    QDir parent = prefix.absoluteDir();
    // The prefix's last part becomes a wildcard. Hidden is needed because the names begin with a
    // dot; links are left out.
    const QStringList leftovers = parent.entryList(
        {prefix.fileName() + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-quiet.count());
    for (const QString& name : leftovers) {
        // With ten minutes of quiet at 12:00, a folder last modified at 11:50 goes and one of
        // 11:55 stays.
        if (QFileInfo(parent.filePath(name)).lastModified().toUTC() <= before) {
            QDir(parent.filePath(name)).removeRecursively();
        }
    }
}

QString topFolder(const QStringList& names)
{
    QString top;
    for (const QString& name : names) {
        if (name.startsWith(u'/') || name.contains(u'\\')) {
            fail(UpdateBundleError::unsafeEntry, name);
        }
        // "X.app/Contents/" splits into "X.app", "Contents" and "", where only the last may be
        // empty. "X.app" alone is one part and so a file at the top, while "X.app/" has two.
        const QStringList parts = name.split(u'/');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString& part = parts.at(i);
            // A folder's own entry ends in "/"; an empty part anywhere else is no name.
            if (part == QLatin1String(".") || part == QLatin1String("..")
                || (part.isEmpty() && i + 1 != parts.size())) {
                fail(UpdateBundleError::unsafeEntry, name);
            }
        }
        if (parts.size() < 2) {
            fail(UpdateBundleError::notABundle); // a file at the top
        }
        if (top.isEmpty()) {
            top = parts.first();
        } else if (parts.first() != top) {
            fail(UpdateBundleError::notABundle);
        }
    }
    // An empty listing ends here too, since `top` was never set.
    if (!top.endsWith(QLatin1String(".app")) || top == QLatin1String(".app")) {
        fail(UpdateBundleError::notABundle);
    }
    return top;
}

QCoro::Task<Staged> stage(
    QString zipPath, QString bundle, QByteArray publicKey, qint64 runningBuild, std::stop_token stop)
{
    removeLeftovers(bundle);

    // The first run lists one name per line, the second prints only the totals; neither writes a
    // file, so no file limit is set.
    auto listing = runUnzip({QStringLiteral("-Z1"), zipPath}, stop, false);
    const ToolRun names = co_await listing;
    auto counting = runUnzip({QStringLiteral("-Zt"), zipPath}, stop, false);
    const ToolRun totals = co_await counting;
    if (!names.ok || !totals.ok) {
        fail(UpdateBundleError::notAZip);
    }
    const QStringList entries = QString::fromUtf8(names.output).split(u'\n', Qt::SkipEmptyParts);
    const std::optional<qint64> bytes = claimedBytes(totals.output);
    if (!bytes) {
        fail(UpdateBundleError::notAZip);
    }
    // Exactly 100,000 entries or 4,294,967,296 bytes still pass. The total is only the archive's
    // claim, hence the file limit when unpacking.
    if (entries.size() > kMaxEntries || *bytes > kMaxUnpackedBytes) {
        fail(UpdateBundleError::tooLarge);
    }
    // Must precede the unpacking: it refuses names that could lead out of the folder.
    const QString top = topFolder(entries);

    QTemporaryDir made(folderPrefix(bundle) + QStringLiteral("XXXXXX"));
    if (!made.isValid()) {
        fail(UpdateBundleError::unreadable, QFileInfo(bundle).absolutePath());
    }
    // FolderGuard owns the folder from here; otherwise `made` would delete it when this coroutine
    // ends, even after success.
    made.setAutoRemove(false);
    const QString folder = made.path();
    FolderGuard guard(folder);
    // -n: an entry listed twice is not written over the first.
    auto unpacking
        = runUnzip({QStringLiteral("-qq"), QStringLiteral("-n"), zipPath, QStringLiteral("-d"), folder}, stop, true);
    const ToolRun unpacked = co_await unpacking;
    if (!unpacked.ok) {
        fail(UpdateBundleError::notAZip);
    }

    const QString staged = folder + u'/' + top;
    // Hashing a large bundle takes a while: off the main thread, ended by a stop request.
    const auto job = [staged, publicKey, stop]() -> std::optional<UpdateBundleException> {
        try {
            UpdateBundle::verify(staged, publicKey, stop);
        } catch (const UpdateBundleException& error) {
            return error;
        }
        return std::nullopt;
    };
    auto verifying = QtConcurrent::run(job);
    const std::optional<UpdateBundleException> refused = co_await verifying;
    if (refused) {
        throw *refused;
    }
    if (stop.stop_requested()) {
        fail(UpdateBundleError::stopped);
    }
    // Info.json is in the manifest: the build read here is the one the key signed.
    const BundleInfo info = BundleInfo::read(staged);
    // An equal build is refused as well: 120 received while 120 runs is not newer.
    if (info.build() <= runningBuild) {
        fail(UpdateBundleError::notNewer,
            QStringLiteral("(받은 빌드 %1, 지금 빌드 %2)").arg(info.buildText, QString::number(runningBuild)));
    }
    // Only after every check, as each throw above relies on the guard to clean up.
    guard.release();
    co_return Staged {folder, staged, info};
}

} // namespace UpdateStaging
