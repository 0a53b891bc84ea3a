// What a person meets, each in a process of its own started afresh: the launch until the sealed
// cache is open and the item list filled, the first keystroke of a search, and the way out; with
// the peak memory and the page faults of the whole process. Beside them, in the same run, the
// same content read by references: a process that only reads, unseals and parses the cache with
// simdjson, and keepassxc-cli searching the same entries (when it is installed). And the main
// window's content shown offscreen in a new process and typed into, each keystroke timed until the
// list repainted, beside the bare repaint and a plain list of the same rows (window_probe).
//
// 1,000 and 10,000 items; 100,000 too when QLT_BENCH_LARGE is set. QLT_BENCH_KEEP_STORES keeps the
// generated folders, for store_probe to be run over by hand.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The first keystroke: one letter, so the list holds the most rows.
constexpr const char* kQuery = "r";

QString besideBenchmark(const char* name)
{
    return QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(name);
}

// One ended process as measured_run counted it, and what it printed.
struct Run
{
    long long startNs = 0;
    long long endNs = 0;
    double peakKiB = 0;
    double minorFaults = 0;
    int status = -1;
    QByteArray out;

    double seconds() const { return double(endNs - startNs) / 1e9; }
    double peakMiB() const { return peakKiB / 1024.0; }
};

// A line "name value ..." of the output, split at its spaces; the last one of that name.
QList<QByteArray> lineOf(const QByteArray& out, const char* name)
{
    QList<QByteArray> found;
    for (const QByteArray& line : out.split('\n')) {
        QList<QByteArray> fields = line.split(' ');
        if (fields.value(0) == name) {
            found = std::move(fields);
        }
    }
    return found;
}

// Starts `arguments` (a program's full path first) in a new process through measured_run, reads
// its output and waits for it to end.
Run runProcess(const QStringList& arguments)
{
    std::vector<QByteArray> encoded {besideBenchmark("measured_run").toLocal8Bit()};
    for (const QString& argument : arguments) {
        encoded.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    argv.reserve(encoded.size() + 1);
    for (QByteArray& argument : encoded) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return run;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        run.out.append(buffer, got);
    }
    ::close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const QList<QByteArray> counted = lineOf(run.out, "run");
    if (counted.size() == 7) {
        run.startNs = counted[1].toLongLong();
        run.endNs = counted[2].toLongLong();
        run.peakKiB = counted[3].toDouble();
        run.minorFaults = counted[4].toDouble();
        run.status = counted[6].toInt();
    }
    return run;
}

// KeePass XML of the same items, for keepassxc-cli to import.
QByteArray keePassXml(const QList<Item>& items)
{
    const auto text = [](const QString& value) { return value.toHtmlEscaped().toUtf8(); };
    const auto field = [&](const char* key, const QString& value) {
        return "<String><Key>" + QByteArray(key) + "</Key><Value>" + text(value) + "</Value></String>";
    };
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeePassFile><Meta><Generator>bench</Generator>"
                     "</Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Root</Name>\n";
    for (const Item& item : items) {
        xml += "<Entry><UUID>" + item.id.toRfc4122().toBase64() + "</UUID>";
        xml += "<Tags>" + text(item.tags.join(u',')) + "</Tags>";
        xml += field("Title", item.title) + field("UserName", item.username) + field("Password", item.password)
            + field("URL", item.urls.value(0)) + field("Notes", item.notes);
        for (const Field& extra : item.extra) {
            xml += field(extra.label.toUtf8().constData(), extra.value);
        }
        xml += "</Entry>\n";
    }
    xml += "</Group></Root></KeePassFile>\n";
    return xml;
}

// A store of `count` items in a temporary folder, written by a store that is gone by now; the
// cache key beside it for the reference; the same items in a keepassxc-cli database when it is
// installed, and one of a single entry (what keepassxc-cli costs before it reads many).
struct Store
{
    bench::TempLayers layers;
    QString cachePath;
    QString keyPath = layers.dir.filePath(QStringLiteral("cache-key"));
    QString keepassxc = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));
    QString keyFile = layers.dir.filePath(QStringLiteral("kdbx-key"));
    QString database = layers.dir.filePath(QStringLiteral("items.kdbx"));
    QString oneEntryDatabase = layers.dir.filePath(QStringLiteral("one-entry.kdbx"));
    double cacheMiB = 0;

    // With `cloud`, the items are in the folder's stand-in cloud too, and the cache is what the
    // store's synchronisation of them wrote: a store opened over it syncs with a cloud that answers.
    Store(int count, bool cloud)
    {
        const QList<VaultInfo> vaults {{QStringLiteral("가람"), {QStringLiteral("vault-1"), QStringLiteral("o")}},
            {QStringLiteral("나래"), {QStringLiteral("vault-2"), QStringLiteral("o")}}};
        if (cloud) {
            const auto container = bench::cloudAt(layers);
            Vault vault(layers.platform(), container.get());
            auto filling = bench::fillCloud(
                vault, container->privateCloudDatabase(), layers.clock, {vaults[0].name, vaults[1].name}, count);
            QCoro::waitFor(filling);
            vault.didUnlock();
            bench::waitForSync(vault);
            cachePath = vault.cache().url();
            vault.waitForWrites();
            cacheMiB = double(QFileInfo(cachePath).size()) / (1024.0 * 1024.0);
            return;
        }
        {
            Vault vault(layers.platform());
            bench::unlockOverCache(vault, vaults, count);
            cachePath = vault.cache().url();
            QFile key(keyPath);
            if (key.open(QIODevice::WriteOnly)) {
                key.write(vault.cache().key().value_or(QByteArray()));
            }
            key.close();
            vault.waitForWrites();
        }
        cacheMiB = double(QFileInfo(cachePath).size()) / (1024.0 * 1024.0);
        // To run store_probe by hand (under a profiler) over the same folder.
        if (!qEnvironmentVariableIsEmpty("QLT_BENCH_KEEP_STORES")) {
            layers.dir.setAutoRemove(false);
            std::fprintf(stderr, "store of %d items kept in %s\n", count, qPrintable(layers.dir.path()));
        }
        if (!keepassxc.isEmpty()) {
            {
                QFile keyBytes(keyFile);
                if (keyBytes.open(QIODevice::WriteOnly)) {
                    keyBytes.write(QByteArray(32, 'k'));
                }
            }
            importInto(database, bench::makeItems(vaults, count));
            importInto(oneEntryDatabase, bench::makeItems(vaults, 1));
        }
    }

    void importInto(const QString& path, const QList<Item>& items)
    {
        const QString xmlPath = path + QStringLiteral(".xml");
        QFile xml(xmlPath);
        if (xml.open(QIODevice::WriteOnly)) {
            xml.write(keePassXml(items));
        }
        xml.close();
        // The least key derivation keepassxc-cli allows, so the reference is mostly its reading.
        QProcess::execute(keepassxc,
            {QStringLiteral("import"), QStringLiteral("-q"), QStringLiteral("--set-key-file"), keyFile,
                QStringLiteral("-t"), QStringLiteral("100"), xmlPath, path});
    }

    QStringList keepassxcSearch(const QString& path) const
    {
        return {keepassxc, QStringLiteral("search"), QStringLiteral("-q"), QStringLiteral("--no-password"),
            QStringLiteral("-k"), keyFile, path, QString::fromLatin1(kQuery)};
    }
};

Store& store(int count, bool cloud = false)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Store>> stores;
    auto& made = stores[{count, cloud}];
    if (!made) {
        made = std::make_unique<Store>(count, cloud);
    }
    return *made;
}

void counts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1'000)->Arg(10'000);
    if (!qEnvironmentVariableIsEmpty("QLT_BENCH_LARGE")) {
        benchmark->Arg(100'000);
    }
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime();
}

// Launch, list, first keystroke, exit: the whole process is the iteration's time.
// With `sync`, the store opens over a cloud that answers, and the list is filled after the
// synchronisation that starts at the open ended.
void openSearchExit(benchmark::State& state, bool sync)
{
    Store& s = store(int(state.range(0)), sync);
    QStringList probe {besideBenchmark("store_probe"), s.layers.dir.path(), QString::fromLatin1(kQuery)};
    if (sync) {
        probe << QStringLiteral("sync");
    }
    double syncMs = 0;
    double appMs = 0;
    double openMs = 0;
    double listMs = 0;
    double keyMs = 0;
    // The main thread's CPU time: what the list and the keystroke cost it, whatever the load.
    double openCpuMs = 0;
    double openProcessCpuMs = 0;
    double listCpuMs = 0;
    double keyCpuMs = 0;
    double exitMs = 0;
    double openFaults = 0;
    double listFaults = 0;
    double faults = 0;
    double peak = 0;
    for (auto _ : state) {
        const Run run = runProcess(probe);
        const auto app = lineOf(run.out, "app");
        const auto open = lineOf(run.out, "open");
        const auto list = lineOf(run.out, "list");
        const auto key = lineOf(run.out, "key");
        if (run.status != 0 || app.size() < 7 || open.size() < 7 || list.size() < 7 || key.size() < 7
            || key.value(6).toLongLong() == 0) {
            state.SkipWithError("the probe did not open the store");
            return;
        }
        state.SetIterationTime(run.seconds());
        if (sync) {
            syncMs += double(lineOf(run.out, "synced").value(1).toLongLong() - open[1].toLongLong()) / 1e6;
        }
        appMs += double(app[1].toLongLong() - run.startNs) / 1e6;
        openMs += double(open[1].toLongLong() - app[1].toLongLong()) / 1e6;
        listMs += double(list[1].toLongLong() - run.startNs) / 1e6;
        keyMs += double(key[1].toLongLong() - list[1].toLongLong()) / 1e6;
        openCpuMs += (open[5].toDouble() - app[5].toDouble()) / 1e6;
        openProcessCpuMs += (open.value(7).toDouble() - app.value(7).toDouble()) / 1e6;
        listCpuMs += list[5].toDouble() / 1e6;
        keyCpuMs += (key[5].toDouble() - list[5].toDouble()) / 1e6;
        exitMs += double(run.endNs - key[1].toLongLong()) / 1e6;
        openFaults += open[2].toDouble() - app[2].toDouble();
        listFaults += list[2].toDouble();
        faults += run.minorFaults;
        peak += run.peakMiB();
    }
    const double n = double(state.iterations());
    state.counters["launch_to_app_ms"] = appMs / n;
    state.counters["app_to_open_ms"] = openMs / n;
    state.counters["launch_to_list_ms"] = listMs / n;
    state.counters["first_key_ms"] = keyMs / n;
    state.counters["open_main_cpu_ms"] = openCpuMs / n;
    state.counters["open_all_threads_cpu_ms"] = openProcessCpuMs / n;
    state.counters["list_main_cpu_ms"] = listCpuMs / n;
    state.counters["first_key_main_cpu_ms"] = keyCpuMs / n;
    state.counters["exit_ms"] = exitMs / n;
    state.counters["open_faults"] = openFaults / n;
    state.counters["faults_at_list"] = listFaults / n;
    state.counters["faults"] = faults / n;
    state.counters["peak_MiB"] = peak / n;
    state.counters["cache_MiB"] = s.cacheMiB;
    state.counters["peak_per_cache"] = peak / n / s.cacheMiB;
    if (sync) {
        state.counters["open_to_synced_ms"] = syncMs / n;
    }
}

void BM_NewProcessOpenSearchExit(benchmark::State& state)
{
    openSearchExit(state, false);
}
BENCHMARK(BM_NewProcessOpenSearchExit)->Apply(counts);

// The same with the cloud answering: the first keystroke comes after the launch's synchronisation.
void BM_NewProcessOpenSyncSearchExit(benchmark::State& state)
{
    openSearchExit(state, true);
}
BENCHMARK(BM_NewProcessOpenSyncSearchExit)->Apply(counts);

// The main window's content shown over the store in a new process (offscreen), then two
// keystrokes into its search field, each timed until the item list painted; the field's wait is
// skipped by its clock. Range 1: 0 starts on the home page (nothing remembered), 1 on the list of
// every item (a selected item remembered). Range 2: 1 opens the store over a cloud that answers and
// shows the window after the launch's synchronisation. Beside them, in the same process: the
// unchanged list painted again, and a plain QListView over a QStandardItemModel of the second
// keystroke's rows shown and painted.
void BM_NewProcessKeystrokeRepaint(benchmark::State& state)
{
    const bool sync = state.range(2) == 1;
    Store& s = store(int(state.range(0)), sync);
    QStringList probe {besideBenchmark("window_probe"), s.layers.dir.path(), QStringLiteral("ri")};
    if (state.range(1) == 1) {
        probe << QStringLiteral("list");
    }
    if (sync) {
        probe << QStringLiteral("sync");
    }
    std::map<QByteArray, double> sums;
    const std::pair<const char*, const char*> spans[]
        = {{"shown", "key1"}, {"key2start", "key2"}, {"repaintstart", "repaint"}, {"plainstart", "plain"}};
    for (auto _ : state) {
        const Run run = runProcess(probe);
        if (run.status != 0 || lineOf(run.out, "plain").size() < 7) {
            state.SkipWithError("the window probe failed");
            return;
        }
        state.SetIterationTime(run.seconds());
        for (const auto& [from, to] : spans) {
            const auto start = lineOf(run.out, from);
            const auto end = lineOf(run.out, to);
            sums[QByteArray(to) + "_ms"] += double(end[1].toLongLong() - start[1].toLongLong()) / 1e6;
            sums[QByteArray(to) + "_cpu_ms"] += (end[5].toDouble() - start[5].toDouble()) / 1e6;
            sums[QByteArray(to) + "_rows"] += end[6].toDouble();
        }
        const auto shown = lineOf(run.out, "shown");
        sums["launch_to_shown_ms"] += double(shown[1].toLongLong() - run.startNs) / 1e6;
    }
    const double n = double(state.iterations());
    for (const auto& [name, sum] : sums) {
        state.counters[name.toStdString()] = sum / n;
    }
}
BENCHMARK(BM_NewProcessKeystrokeRepaint)
    ->ArgsProduct({{1'000, 10'000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void reference(benchmark::State& state, const QStringList& command)
{
    const Store& s = store(int(state.range(0)));
    double faults = 0;
    double peak = 0;
    for (auto _ : state) {
        const Run run = runProcess(command);
        if (run.status != 0) {
            state.SkipWithError("the reference failed");
            return;
        }
        state.SetIterationTime(run.seconds());
        faults += run.minorFaults;
        peak += run.peakMiB();
    }
    const double n = double(state.iterations());
    state.counters["faults"] = faults / n;
    state.counters["peak_MiB"] = peak / n;
    state.counters["cache_MiB"] = s.cacheMiB;
}

// Read, unseal and parse the same cache with simdjson in a new process; nothing made of it.
void BM_ReferenceUnsealParse(benchmark::State& state)
{
    const Store& s = store(int(state.range(0)));
    reference(state, {besideBenchmark("reference_cache_parse"), s.cachePath, s.keyPath});
}
BENCHMARK(BM_ReferenceUnsealParse)->Apply(counts);

// keepassxc-cli opening a database of the same entries (key file, least key derivation) and
// searching it for the same letter.
void BM_ReferenceKeepassxcSearch(benchmark::State& state)
{
    const Store& s = store(int(state.range(0)));
    if (s.keepassxc.isEmpty()) {
        state.SkipWithError("keepassxc-cli is not installed");
        return;
    }
    reference(state, s.keepassxcSearch(s.database));
}
BENCHMARK(BM_ReferenceKeepassxcSearch)->Apply(counts);

// The same over one entry: what keepassxc-cli costs before it reads many (start, key derivation).
void BM_ReferenceKeepassxcOneEntry(benchmark::State& state)
{
    const Store& s = store(int(state.range(0)));
    if (s.keepassxc.isEmpty()) {
        state.SkipWithError("keepassxc-cli is not installed");
        return;
    }
    reference(state, s.keepassxcSearch(s.oneEntryDatabase));
}
BENCHMARK(BM_ReferenceKeepassxcOneEntry)->Arg(1'000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
