#include "shared/browser/BrowserRequestHandler.h"

#include "platform/Platform.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"
#include "support/clock/VirtualClock.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/MemorySettingsStore.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

// One request from a browser extension, as the native-messaging loop hands it over, answered from
// a few published logins with the fill window open.
namespace {

struct Household
{
    Household()
    {
        auth.setAvailable(false);
        const auto first = Json::parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000001"));
        const auto second = Json::parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000002"));
        AutofillShared::saveEntries(group, sharedKeychain,
            {{*first, QStringLiteral("쇼핑"), QStringLiteral("ann"), QStringLiteral("pw"),
                 QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"), {QStringLiteral("shop.test")}, QString(), {}},
                {*second, QStringLiteral("T"), QString(), QStringLiteral("x"), QString(),
                    {QStringLiteral("login.shop.test"), QStringLiteral("https://a.test/b")}, QStringLiteral("공용"),
                    {}}});
    }

    QTemporaryDir home;
    GroupFolder group {home.filePath(QStringLiteral("group"))};
    AppFolders folders {home.filePath(QStringLiteral("support")), home.filePath(QStringLiteral("data")),
        home.filePath(QStringLiteral("config"))};
    MemorySettingsStore standard;
    MemorySettingsStore shared;
    FakeKeychain privateKeychain;
    FakeKeychain sharedKeychain;
    VirtualClock clock;
    ScriptedDeviceOwnerAuth auth;
    Platform platform {clock, standard, shared, privateKeychain, sharedKeychain, group, folders, auth};
    BrowserRequestHandler handler {platform};
};

Household* household = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    household = new Household;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto request = Json::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!request) {
        return 0;
    }
    household->shared.setValue(SharedDefaults::Keys::macUnlocked, true);
    household->handler.handle(*request);
    // Saves queue new logins; start every run from the same files.
    QFile::remove(household->group.filePath(AutofillShared::kNewLoginsFileName));
    return 0;
}
