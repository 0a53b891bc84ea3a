// A browser's "list" request to the native-messaging host, as Chromium makes it: a new host process
// per message, and "autofill.bin" of 2,000 logins unsealed, matched to the page's host and answered.
// Measured for qltpass-host (the relay the manifests name) with the application serving its socket,
// and with none (the relay becomes the cold host, qltpass-host-cold), for the cold host and the full
// host (qltpass-host-serve) started directly, for qltpass's own host mode, and for two yardsticks
// that read one frame and write one: a QtCore-only program (reference_frame_echo) and a plain C one
// (reference_frame_echo_c). Goals: qltpass-host with the application running within 1.3 times the
// QtCore yardstick, and with none (the cold serve) within 3 times the C one, of the same run. Every
// process figure carries the libraries its processes load and their relocations (LD_DEBUG=statistics).
// The in-process figures split the host's own time into unsealing and answering.
#include "host/BrowserHostServer.h"
#include "platform/RealPlatform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/secrets/FileKeychain.h"
#include "platform/secrets/PasswordPrompt.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/BrowserRequestHandler.h"
#include "shared/browser/NativeMessageStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

namespace {

constexpr int kEntryCount = 2'000;
const QByteArray kListRequest = R"({"action":"list","url":"https://www.site7.test/login"})";

class NoPasswordPrompt final : public PasswordPrompt
{
public:
    QCoro::Task<std::optional<QString>> askPassword(QString, QString, int) override { co_return std::nullopt; }
};

// A private home with 2,000 published logins (every 250th for the asked site, 8 in all), their
// icons, an open fill window and the running application's end of the relay. Made once per run.
struct Home
{
    QTemporaryDir dir;
    const bool inDir = pointHomeInto(dir.path());
    GroupFolder group;
    std::unique_ptr<MainProcessLock> mainProcess; // the unlocked main application
    std::unique_ptr<BrowserHostServer> relays;

    static bool pointHomeInto(const QString& dir)
    {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString path = dir + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(path);
            qputenv(name, QFile::encodeName(path));
        }
        return true;
    }

    Home()
    {
        FileKeychain keychain(QString::fromLatin1(RealPlatform::kSharedAccessGroup));
        QList<AutofillShared::Entry> entries;
        for (int i = 0; i < kEntryCount; ++i) {
            entries.append({QUuid::createUuid(), QStringLiteral("사이트 %1").arg(i),
                QStringLiteral("user%1@mail.test").arg(i), QStringLiteral("password-%1-xyz").arg(i),
                i % 3 == 0 ? QStringLiteral("JBSWY3DPEHPK3PXP") : QString(),
                {QStringLiteral("https://login.site%1.test/").arg(i % 250), QStringLiteral("app%1.test").arg(i)},
                QStringLiteral("공용"), {}});
        }
        AutofillShared::saveEntries(group, keychain, entries);
        QDir().mkpath(BrowserRequestHandler::faviconFolder(group.path()));
        QFile icon(BrowserRequestHandler::faviconFolder(group.path()) + QStringLiteral("login.site7.test.png"));
        if (icon.open(QIODevice::WriteOnly)) {
            icon.write(QByteArray(8'000, 'i'));
        }
        NoPasswordPrompt prompt;
        RealPlatform platform(prompt);
        platform.platform().sharedDefaults.setValue(QStringLiteral("macUnlocked"), true);
        // A host's first run writes the settings' defaults; every benchmark measures the runs after it.
        SharedDefaults::registerSharedDefaults(platform.platform().sharedDefaults);
        mainProcess = std::make_unique<MainProcessLock>(group);
    }

    // Whether the application serves the relay: its server runs on threads of its own, as the
    // benchmark's thread waits for each host process.
    void serveRelays(bool serve)
    {
        if (!serve) {
            relays.reset();
        } else if (!relays) {
            relays = BrowserHostServer::start(*mainProcess, group);
        }
    }
};

Home& home()
{
    static Home instance;
    return instance;
}

void checkList(benchmark::State& state, const QByteArray& reply)
{
    const auto parsed = Json::parse(reply);
    if (!parsed || (*parsed)["ok"] != true || (*parsed)["items"].size() != kEntryCount / 250) {
        state.SkipWithError("unexpected reply");
    }
}

QString besideBench(const char* relativePath)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(relativePath);
}

// One process per message, started as a browser starts it; its whole output.
QByteArray exchange(const QString& program, const QByteArray& input)
{
    QProcess process;
    process.start(program, {QStringLiteral("chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/")});
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30'000);
    return process.readAllStandardOutput();
}

// The shared libraries the processes of one exchange load (of every program image: the relay and the
// host it becomes) and the relocations the dynamic linker reports for them (the last image's: a
// program that execs another reports none of its own).
void countLoading(benchmark::State& state, const QString& program, const QByteArray& input)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("statistics,files"));
    process.setProcessEnvironment(environment);
    process.start(program, {QStringLiteral("chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/")});
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30'000);
    double libraries = 0;
    double relocations = 0;
    for (const QByteArray& line : process.readAllStandardError().split('\n')) {
        if (line.contains("generating link map")) {
            ++libraries;
        }
        const qsizetype at = line.indexOf("final number of relocations:");
        if (at >= 0 && !line.contains("from cache")) {
            relocations += line.mid(at + 28).trimmed().toDouble();
        }
    }
    state.counters["libraries"] = libraries;
    state.counters["relocations"] = relocations;
}

void roundTrips(benchmark::State& state, const QString& program, bool isHost)
{
    home();
    const QByteArray input = NativeMessageStream::frame(kListRequest);
    countLoading(state, program, input);
    for (auto _ : state) {
        const QByteArray output = exchange(program, input);
        if (output.size() < 4) {
            state.SkipWithError("no reply");
            break;
        }
        if (isHost) {
            checkList(state, output.mid(4));
        } else if (output != input) {
            state.SkipWithError("the yardstick did not echo its frame");
        }
    }
}

void BM_ReferenceQtCoreRoundTrip(benchmark::State& state)
{
    roundTrips(state, besideBench("reference_frame_echo"), false);
}
BENCHMARK(BM_ReferenceQtCoreRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferencePlainCRoundTrip(benchmark::State& state)
{
    roundTrips(state, besideBench("reference_frame_echo_c"), false);
}
BENCHMARK(BM_ReferencePlainCRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostProcessRoundTrip(benchmark::State& state)
{
    home().serveRelays(true);
    const int served = home().relays ? home().relays->acceptedCount() : -1;
    roundTrips(state, besideBench("../src/app/qltpass-host"), true);
    // Every timed exchange and the one that counts the loading reach the application.
    if (!home().relays || home().relays->acceptedCount() - served != int(state.iterations()) + 1) {
        state.SkipWithError("the relay did not reach the application");
    }
}
BENCHMARK(BM_HostProcessRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// No application serves (the cold serve): the relay becomes the cold host (qltpass-host-cold). The
// lock stays held, so the reply is the same list.
void BM_HostProcessRoundTripNoApp(benchmark::State& state)
{
    home().serveRelays(false);
    roundTrips(state, besideBench("../src/app/qltpass-host"), true);
}
BENCHMARK(BM_HostProcessRoundTripNoApp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cold host alone, and the full host it hands other requests to, each started directly.
void BM_ColdHostProcessRoundTrip(benchmark::State& state)
{
    home().serveRelays(false);
    roundTrips(state, besideBench("../src/app/qltpass-host-cold"), true);
}
BENCHMARK(BM_ColdHostProcessRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullHostProcessRoundTrip(benchmark::State& state)
{
    home().serveRelays(false);
    roundTrips(state, besideBench("../src/app/qltpass-host-serve"), true);
}
BENCHMARK(BM_FullHostProcessRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// qltpass's own host mode, which loads the window libraries: the figure before qltpass-host.
void BM_QltpassHostModeRoundTrip(benchmark::State& state)
{
    roundTrips(state, besideBench("../src/app/qltpass"), true);
}
BENCHMARK(BM_QltpassHostModeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnsealEntries(benchmark::State& state)
{
    home();
    GroupFolder group;
    FileKeychain keychain(QString::fromLatin1(RealPlatform::kSharedAccessGroup));
    for (auto _ : state) {
        benchmark::DoNotOptimize(AutofillShared::loadEntries(group, keychain));
    }
}
BENCHMARK(BM_UnsealEntries)->Unit(benchmark::kMillisecond);

void BM_HandlerList(benchmark::State& state)
{
    home();
    NoPasswordPrompt prompt;
    RealPlatform platform(prompt);
    BrowserRequestHandler handler(platform.platform());
    const Json::Value request = *Json::parse(kListRequest);
    for (auto _ : state) {
        checkList(state, Json::dump(handler.handle(request)));
    }
}
BENCHMARK(BM_HandlerList)->Unit(benchmark::kMillisecond);

} // namespace
