// A browser's "list" request to the native-messaging host, as Chromium makes it: a new host process
// per message that unseals "autofill.bin" of 2,000 logins, matches the page's host and replies. The
// in-process figures split that time into unsealing and answering.
#include "platform/AppFolders.h"
#include "platform/FileKeychain.h"
#include "platform/GroupFolder.h"
#include "platform/MainProcessLock.h"
#include "platform/PasswordPrompt.h"
#include "platform/RealPlatform.h"
#include "shared/AutofillShared.h"
#include "shared/BrowserRequestHandler.h"
#include "shared/NativeMessageStream.h"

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
// icons and an open fill window. Made once per run.
struct Home
{
    QTemporaryDir dir;

    Home()
    {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString path = dir.path() + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(path);
            qputenv(name, QFile::encodeName(path));
        }
        GroupFolder group;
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
        mainProcess = std::make_unique<MainProcessLock>(group);
    }

    std::unique_ptr<MainProcessLock> mainProcess; // the unlocked main application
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

void BM_HostProcessRoundTrip(benchmark::State& state)
{
    home();
    const QString qltpass = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/qltpass");
    const QByteArray input = NativeMessageStream::frame(kListRequest);
    for (auto _ : state) {
        QProcess host;
        host.start(qltpass, {QStringLiteral("chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/")});
        host.write(input);
        host.closeWriteChannel();
        host.waitForFinished(30'000);
        const QByteArray output = host.readAllStandardOutput();
        if (output.size() < 4) {
            state.SkipWithError("no reply from the host");
            break;
        }
        checkList(state, output.mid(4));
    }
}
BENCHMARK(BM_HostProcessRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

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
