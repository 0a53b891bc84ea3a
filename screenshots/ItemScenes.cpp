/*
 * Builds item detail pages, edit forms, the row list and the generator from one demo store that is
 * filled in code. The first call to demo() constructs DemoItems: it opens the settings stores and
 * keychains under a temporary folder, makes three items, puts them with their vaults into a Cache
 * and opens the ItemStore over it. Later calls return the same object, so the scenes in this list
 * share its stores and items. The scene functions are lambdas, so listing the scenes builds
 * nothing; the household appears when the first one runs.
 */
#include "DemoHousehold.h"
#include "Scene.h"
#include "core/ItemStore.h"
#include "core/disk/CacheDocument.h"
#include "items/ItemListModel.h"
#include "items/ItemRowDelegate.h"
#include "items/ItemViewContext.h"
#include "items/detail/AttachmentPictures.h"
#include "items/detail/ClipboardGuard.h"
#include "items/detail/ItemDetailView.h"
#include "items/edit/GeneratorView.h"
#include "items/edit/ItemEditView.h"
#include "platform/Clock.h"
#include "platform/desktop/DesktopPreview.h"
#include "platform/desktop/SystemPasteboard.h"
#include "platform/files/AppFolders.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/DeviceOwnerAuth.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/SharedDefaults.h"
#include "shared/items/GeneratorSettings.h"

#include <QDir>
#include <QListView>
#include <QStandardPaths>
#include <memory>

// The item views over a small household of their own: 가람, 나래 and the shared vault, with a login,
// a card and a note. Everything lives in the profile scripts/screenshots makes for the run.
namespace {

// Answers an owner check with success at once and shows no prompt, so code that asks this door
// while a picture is being made never waits for a person.
class OpenDoor final : public DeviceOwnerAuth
{
public:
    bool canEvaluate() const override { return true; }
    QCoro::Task<Result> evaluate(QString) override { co_return Result::success; }
};

// The date and time are read in the machine's local zone, so a view that formats in local time
// shows the same wall clock anywhere. For example, at(2026, 3, 2, 9, 30) on a machine at UTC+9 is
// 00:30 UTC and still prints as 09:30.
Date at(int year, int month, int day, int hour, int minute)
{
    const QDateTime time(QDate(year, month, day), QTime(hour, minute));
    return Date::fromUnix(double(time.toSecsSinceEpoch()));
}

// The constructor's order matters: the stores are opened first, the items are completed next, and
// then they are copied into the cache that the vault opens over. The members login, card and note
// stay as separate copies for the scenes, so changing one later does not change the vault.
struct DemoItems
{
    // Static because the constructor's initializer list calls it before the object is complete.
    // Each call makes sure the directory exists, so the first store can already create its file
    // there; mkpath also succeeds when the folder is present.
    static QString folder()
    {
        QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/item-scenes");
        QDir().mkpath(base);
        return base;
    }

    DemoItems()
        : standardDefaults(folder() + QStringLiteral("/defaults.sqlite"))
        , sharedDefaults(folder() + QStringLiteral("/shared-defaults.sqlite"))
        , keychain(FileKeychain::inFolder(folder() + QStringLiteral("/keychain/app")))
        , sharedKeychain(FileKeychain::inFolder(folder() + QStringLiteral("/keychain/group")))
        , appFolders(folder() + QStringLiteral("/support"), folder() + QStringLiteral("/data"),
              folder() + QStringLiteral("/config"))
        , groupFolder(folder() + QStringLiteral("/group"))
    {
        // Done before the vault and the clipboard guard receive this store, so both start with the
        // shared defaults registered.
        SharedDefaults::registerSharedDefaults(sharedDefaults);
        const VaultInfo garam {QStringLiteral("가람"), {QStringLiteral("garam"), QStringLiteral("__defaultOwner__")}};
        const VaultInfo narae {QStringLiteral("나래"), {QStringLiteral("narae"), QStringLiteral("__defaultOwner__")}};
        const VaultInfo household {
            QStringLiteral("공용"), {QStringLiteral("household"), QStringLiteral("__defaultOwner__")}};

        login = Item(QStringLiteral("네이버"));
        // Items name their vault by this key rather than by its title, so the same VaultInfo must
        // also go into the cache below for the item to belong to a listed vault.
        login.vaultID = vaultKey(garam);
        login.username = QStringLiteral("garam.kim@naver.com");
        login.password = QStringLiteral("password123456789");
        login.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
        login.urls = {QStringLiteral("nid.naver.com/nidlogin.login")};
        login.favorite = true;
        login.tags = {QStringLiteral("메일"), QStringLiteral("포털")};
        login.extra = {Field {QUuid::createUuid(), QStringLiteral("2단계 복구 코드"), QStringLiteral("8841-2093-5512"),
            true, std::nullopt}};
        Passkey passkey;
        passkey.rpID = QStringLiteral("naver.com");
        passkey.userName = QStringLiteral("garam.kim");
        passkey.credentialID = QByteArray("demo-credential");
        passkey.created = at(2026, 3, 2, 9, 30);
        login.passkeys = {passkey};
        login.passwordHistory = {QStringLiteral("naver!2024"), QStringLiteral("garam2023")};
        login.attachments = {Attachment {QUuid::createUuid(), QStringLiteral("복구 코드.pdf"), 48'213}};
        login.notes = QStringLiteral("회사 메일 전달은 꺼 둠.");
        login.created = at(2024, 1, 14, 10, 5);
        login.modified = at(2026, 11, 30, 21, 42);

        card = Item(QStringLiteral("현대카드 M"));
        card.kind = ItemKind::card;
        card.vaultID = vaultKey(household);
        const std::pair<const char16_t*, const char16_t*> cardFields[] = {{u"카드 소유자", u"김가람"},
            {u"카드 번호", u"5412 7512 3412 3456"}, {u"만료일", u"08/29"}, {u"보안 코드", u"123"}, {u"PIN", u"4821"}};
        // Each pair becomes one extra field with a fresh id. The flag after the value is true for
        // 보안 코드 and PIN and false for the other three, and it is chosen by comparing labels, so
        // renaming a label in the table means renaming it here too.
        for (const auto& [label, value] : cardFields) {
            const QString name = QString::fromUtf16(label);
            card.extra.append(Field {QUuid::createUuid(), name, QString::fromUtf16(value),
                name == QStringLiteral("보안 코드") || name == QStringLiteral("PIN"), std::nullopt});
        }
        card.notes = QStringLiteral("해외 결제 차단 해제는 앱에서.");
        card.created = at(2025, 6, 3, 14, 0);
        card.modified = at(2026, 10, 8, 8, 15);

        note = Item(QStringLiteral("공유기 설정"));
        note.kind = ItemKind::note;
        note.vaultID = vaultKey(narae);
        note.notes = QStringLiteral("관리자 주소: 192.168.0.1\n관리자 계정은 거실 서랍 안 카드에 적어 둠.\n"
                                    "손님용 와이파이는 매달 첫 주에 비밀번호를 바꿔요.");
        note.created = at(2025, 2, 20, 19, 30);
        note.modified = at(2026, 12, 1, 18, 3);

        Cache cache;
        // The cache holds a vault as flat values, so the zone's name and owner are taken apart
        // here. For 나래 they are narae and __defaultOwner__.
        for (const VaultInfo& vault : {garam, narae, household}) {
            cache.vaults.append({vault.name, vault.zoneID.zoneName, vault.zoneID.ownerName, vault.shared});
        }
        cache.items = {login, card, note};
        const Platform platform {
            clock, standardDefaults, sharedDefaults, keychain, sharedKeychain, groupFolder, appFolders, door};
        // The platform refers to the members declared above, which exist by the time the
        // constructor body runs. The name given to setMe is also the name of the first vault.
        vault = openOverCache(platform, cache);
        vault->setMe(QStringLiteral("가람"));
        // Saved into the same store that the item-generator scene hands to GeneratorView, so that
        // picture starts from these settings and not from whatever an earlier run left behind.
        GeneratorSettings {20, true, true, false}.save(standardDefaults);
        clipboard = std::make_unique<ClipboardGuard>(pasteboard, sharedDefaults, clock);
    }

    // Dereferences the vault and the clipboard guard, so it can be called only once the
    // constructor has filled both.
    ItemViewContext context()
    {
        return ItemViewContext {
            *vault, *clipboard, clock, sharedDefaults, standardDefaults, preview, pictures, nullptr, {}, {}, {}};
    }

    // Members are built in this order and destroyed in reverse. The clipboard guard and the vault
    // therefore go before the clock, settings stores, keychains and pasteboard they were built
    // with; keep them below those.
    SystemClock clock;
    SqliteSettingsStore standardDefaults;
    SqliteSettingsStore sharedDefaults;
    FileKeychain keychain;
    FileKeychain sharedKeychain;
    AppFolders appFolders;
    GroupFolder groupFolder;
    OpenDoor door;
    SystemPasteboard pasteboard;
    DesktopPreview preview;
    AttachmentPictures pictures;
    std::unique_ptr<ItemStore> vault;
    std::unique_ptr<ClipboardGuard> clipboard;
    Item login;
    Item card;
    Item note;
};

// A function-local static: built on first use, after main has created the application object, and
// kept until the program exits. Widgets made from it are deleted after their grab, so the
// household outlives them.
DemoItems& demo()
{
    static DemoItems items;
    return items;
}

QWidget* detail(const Item& item)
{
    auto* view = new ItemDetailView(demo().context(), item);
    view->resize(720, 960);
    return view;
}

QWidget* edit(const Item& item)
{
    auto* view = new ItemEditView(demo().context(), item);
    view->resize(520, 720);
    return view;
}

QWidget* rows()
{
    // QListView owns neither its model nor its delegate, so both get the list as parent and are
    // deleted with it. The current index is set after setModel, because setModel installs a new
    // selection model and an earlier choice would be lost. Index 1 is the second row.
    auto* list = new QListView;
    auto* model = new ItemListModel(*demo().vault, list);
    model->setItems(demo().vault->items());
    list->setModel(model);
    list->setItemDelegate(new ItemRowDelegate(nullptr, list));
    list->setCurrentIndex(model->index(1));
    list->resize(340, 180);
    return list;
}

} // namespace

std::vector<Scene> itemScenes()
{
    return {
        {QStringLiteral("item-detail-login"), [] { return detail(demo().login); }},
        {QStringLiteral("item-detail-login-dark"), [] { return detail(demo().login); }, true},
        {QStringLiteral("item-detail-card"), [] { return detail(demo().card); }},
        {QStringLiteral("item-detail-note"), [] { return detail(demo().note); }},
        {QStringLiteral("item-edit-login"), [] { return edit(demo().login); }},
        {QStringLiteral("item-edit-card"), [] { return edit(demo().card); }},
        {QStringLiteral("item-edit-note"), [] { return edit(demo().note); }},
        {QStringLiteral("item-edit-new-card"),
            [] {
                // Only the kind is set and the item is not in the vault, so the form starts as a
                // card with nothing filled in.
                Item fresh;
                fresh.kind = ItemKind::card;
                return edit(fresh);
            }},
        {QStringLiteral("item-rows"), [] { return rows(); }},
        {QStringLiteral("item-generator"),
            [] {
                auto* view = new GeneratorView(demo().standardDefaults, {});
                view->adjustSize();
                return static_cast<QWidget*>(view);
            }},
    };
}
