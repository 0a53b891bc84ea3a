/*
 * Assembles a Vault over temporary stores, a virtual clock and a local cloud container, then
 * brings it to one of three states: filled, locked or empty. The vault works in the background, so
 * settle() runs the event loop after an unlock and after the saves, and once more before the parts
 * are destroyed. Filling has a fixed order: unlock, create the vaults, save items that carry those
 * vaults' keys, then choose "me". openOverCache() takes another route, writing a sealed cache file
 * first and unlocking a vault that has no container.
 */
#include "DemoHousehold.h"

#include "cloud/local/CloudLocalContainer.h"
#include "core/StoreLayers.h"
#include "core/Vault.h"
#include "platform/secrets/Crypto.h"
#include "platform/secrets/Keychain.h"
#include "shared/JsonCoding.h"
#include "support/clock/VirtualClock.h"
#include "support/fakes/FakeKeychain.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// Declaration order matters twice. Each member is built from those above it, and destruction runs
// backwards: the vault goes first, while its clock and container still exist, and the folder is
// removed last, after the stores with files in it.
struct DemoHousehold::Parts
{
    QTemporaryDir dir;
    StoreLayers layers {dir.path()};
    // A fixed start time, so what the views derive from the clock does not depend on the day the
    // pictures are taken.
    VirtualClock clock {Date::fromUnix(1'797'000'000.0)};
    FakeKeychain valueKeys;
    CloudLocalContainer container {dir.filePath(QStringLiteral("cloud.sqlite")), QStringLiteral("garam"), valueKeys,
        nullptr, dir.filePath(QStringLiteral("cloud-cache"))};
    Vault vault {layers.platform(clock), &container};
};

namespace {

// Runs the event loop until the store has nothing left running (at most 20 s).
void settle(Vault& vault)
{
    // The body runs once before the first check, so work that is queued but not yet counted gets a
    // chance to start. When the time runs out the function simply returns, even if something is
    // still running.
    const QDeadlineTimer deadline(20000);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while ((vault.syncing() || vault.runningUploads() > 0) && !deadline.hasExpired());
}

// Fills the fields most samples need; anything else, such as the favourite mark or extra fields,
// is set by the caller on the returned copy. The key ties the item to its vault, so the vault has
// to exist first.
Item item(const VaultInfo& vault, ItemKind kind, const QString& title, const QString& username = {},
    const QString& password = {}, const QStringList& urls = {})
{
    Item made(title);
    made.vaultID = vaultKey(vault);
    made.kind = kind;
    made.username = username;
    made.password = password;
    made.urls = urls;
    return made;
}

} // namespace

DemoHousehold::DemoHousehold()
    : d(std::make_unique<Parts>())
{ }

// Lets running work finish while every part is still alive, which can take as long as settle()
// allows. It is defined here because the unique_ptr needs the complete Parts to delete it.
DemoHousehold::~DemoHousehold()
{
    settle(d->vault);
}

Vault& DemoHousehold::vault()
{
    return d->vault;
}

// The same object as vault(), seen through its base class.
ItemStore& DemoHousehold::store()
{
    return d->vault;
}

SettingsStore& DemoHousehold::standardDefaults()
{
    return d->layers.standardDefaults;
}

SettingsStore& DemoHousehold::sharedDefaults()
{
    return d->layers.sharedDefaults;
}

std::unique_ptr<DemoHousehold> DemoHousehold::make(bool withMe)
{
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<DemoHousehold> household(new DemoHousehold);
    household->fill(withMe);
    return household;
}

std::unique_ptr<DemoHousehold> DemoHousehold::makeLocked()
{
    return std::unique_ptr<DemoHousehold>(new DemoHousehold);
}

std::unique_ptr<DemoHousehold> DemoHousehold::makeEmpty()
{
    std::unique_ptr<DemoHousehold> household(new DemoHousehold);
    // Unlocks and waits as fill() does, but creates no vault.
    household->d->vault.didUnlock();
    settle(household->d->vault);
    return household;
}

void DemoHousehold::fill(bool withMe)
{
    Vault& vault = d->vault;
    vault.didUnlock();
    settle(vault);
    for (const char* name : {"가람", "나래", "다온", "공용"}) {
        auto creating = vault.createVaultAndAppend(QString::fromUtf8(name));
        // Waits for each creation before starting the next, so all four vaults are there when the
        // list is read below.
        QCoro::waitFor(creating);
    }
    const QList<VaultInfo> vaults = vault.vaults();
    // Returns a copy of the vault with that name, or the first vault if none matches; first()
    // needs a list that is not empty.
    const auto named = [&vaults](const char* name) {
        for (const VaultInfo& info : vaults) {
            if (info.name == QString::fromUtf8(name)) {
                return info;
            }
        }
        return vaults.first();
    };
    const VaultInfo garam = named("가람");
    const VaultInfo narae = named("나래");
    const VaultInfo daon = named("다온");
    const VaultInfo household = named("공용");

    QList<Item> items;
    Item mail = item(garam, ItemKind::login, QStringLiteral("메일"), QStringLiteral("garam@mail.test"),
        QStringLiteral("Tq8#vLm2!pZr"), {QStringLiteral("https://mail.test")});
    mail.favorite = true;
    mail.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    items << mail;
    items << item(garam, ItemKind::login, QStringLiteral("쇼핑몰"), QStringLiteral("garam"), QStringLiteral("1234"),
        {QStringLiteral("https://shop.test")}); // weak
    Item card = item(garam, ItemKind::card, QStringLiteral("체크카드"));
    card.extra
        = {Field {QUuid::createUuid(), QStringLiteral("카드 번호"), QStringLiteral("9410 1234 5678 9012"), true, {}}};
    items << card;
    // Shares its password with the game login that follows, which sits in another person's vault,
    // so the reuse crosses vaults.
    items << item(narae, ItemKind::login, QStringLiteral("동영상"), QStringLiteral("narae@mail.test"),
        QStringLiteral("shared-Pass-77"), {QStringLiteral("https://video.test")});
    items << item(daon, ItemKind::login, QStringLiteral("게임"), QStringLiteral("daon"),
        QStringLiteral("shared-Pass-77"), {QStringLiteral("https://game.test")}); // reused
    items << item(narae, ItemKind::identity, QStringLiteral("나래 신분증"));
    items << item(daon, ItemKind::passport, QStringLiteral("다온 여권"));
    Item wifi = item(household, ItemKind::wifi, QStringLiteral("집 와이파이"), QStringLiteral("QLT-Home"),
        QStringLiteral("바다소리-2024"));
    wifi.favorite = true;
    items << wifi;
    items << item(household, ItemKind::bank, QStringLiteral("생활비 통장"));
    items << item(household, ItemKind::note, QStringLiteral("현관 비밀번호"));
    items << item(household, ItemKind::license, QStringLiteral("사진 편집 프로그램"));
    items << item(household, ItemKind::document, QStringLiteral("집 계약서"));
    // Saved in list order; the settle() at the end waits for the uploads this starts.
    for (const Item& each : items) {
        vault.save(each);
    }
    if (withMe) {
        vault.setMe(QStringLiteral("가람"));
    }
    settle(vault);
}

std::unique_ptr<ItemStore> openOverCache(const Platform& platform, const Cache& cache)
{
    const QByteArray key = Crypto::randomBytes(32);
    // The key has to be in the keychain before didUnlock(), since the file written below opens
    // with no other key.
    platform.privateKeychain.add(QStringLiteral("cache-key"), key);
    // Made before the file exists because the vault itself says where its cache belongs.
    auto vault = std::make_unique<Vault>(platform);
    // QFile does not create missing folders, so the parent is made first.
    QDir().mkpath(QFileInfo(vault->cache().url()).path());
    QFile file(vault->cache().url());
    if (file.open(QIODevice::WriteOnly)) {
        // If sealing gives no value, the file is left empty.
        file.write(Crypto::sealGcm(key, Json::dump(cache.toJson())).value_or(QByteArray()));
    }
    // Closing flushes the buffered bytes, so the unlock on the next line finds the whole box on
    // disk.
    file.close();
    vault->didUnlock();
    return vault;
}
