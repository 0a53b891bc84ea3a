#include "core/Vault.h"

#include "core/ItemTaskQueue.h"
#include "core/OpenedFiles.h"
#include "core/VaultOutboxSide.h"
#include "core/disk/StartLeftovers.h"
#include "core/queries/BreachCheck.h"
#include "core/queries/ItemQueries.h"
#include "core/queries/SecurityReport.h"
#include "core/sync/VaultOutbox.h"
#include "platform/Clock.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"
#include "platform/secrets/DeviceOwnerAuth.h"
#include "shared/SharedDefaults.h"
#include "shared/Text.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <coroutine>
#include <vector>

namespace {
const QString kMeKey = QStringLiteral("me");
const QString kMacUnlockedKey = SharedDefaults::Keys::macUnlocked;
const QString kExtUnlockedAtKey = SharedDefaults::Keys::extUnlockedAt;

// A settings file that refuses a write must not stop a lock, an unlock or a change of person
// half-way; the in-memory state is what the store answers for.
template <typename Write> void writeSettings(Write&& write)
{
    try {
        write();
    } catch (const SettingsException&) {
        // See above: the in-memory state stands.
    }
}
} // namespace

// The device-owner prompt in progress. Callers that arrive while it is open wait for its answer.
struct Vault::PendingUnlock
{
    std::optional<bool> result;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter
    {
        std::shared_ptr<PendingUnlock> pending;
        bool await_ready() const noexcept { return pending->result.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { pending->waiters.push_back(waiter); }
        bool await_resume() const { return *pending->result; }
    };

    void finish(bool ok)
    {
        result = ok;
        // Resume from the event loop, not from inside the finishing caller.
        for (const auto waiter : std::exchange(waiters, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }
};

Vault::Vault(const Platform& platform, CloudContainer* container, QObject* parent)
    : ItemStore(platform, parent)
    , m_queries(std::make_unique<ItemQueries>(
          *this, m_memos, [this](const QLocale& locale) { return m_cache.takeFoldedItems(locale); }))
    , m_breachCheck(std::make_unique<BreachCheck>(m_platform.standardDefaults))
    , m_itemTasks(std::make_unique<ItemTaskQueue>())
    , m_outboxSide(std::make_unique<OutboxSide>(*this))
    , m_outbox(std::make_unique<VaultOutbox>(*m_outboxSide, m_platform, container, *m_itemTasks))
    , m_sync(container, m_platform.clock)
{
    m_me = platform.standardDefaults.stringValue(kMeKey);
    connect(m_breachCheck.get(), &BreachCheck::breachedChanged, this, &Vault::breachedChanged);
    connect(m_breachCheck.get(), &BreachCheck::checkingChanged, this, &Vault::checkingBreachesChanged);
    // Plain copies of opened attachments live only while the store is open.
    OpenedFiles::remove();
    removeStartLeftovers(platform);
    // Every assignment of the items emits this: the aligned search texts and title order are made again.
    connect(this, &Vault::itemsChanged, this, [this] { m_queries->itemsChanged(); });
    m_queries->setTakeTitleRanks([this] { return m_cache.takeTitleRanks(m_items); });
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &OpenedFiles::remove);
        // The application's store is never destroyed: quitting waits here for the queued writes.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Vault::waitForWrites);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Vault::keepMemoryUntilExit);
    }
}

ItemStore& storeOf(Vault& vault)
{
    return vault;
}

// The scopes go first and stop every token; the item queue stops its tasks as it goes. Nothing
// suspended resumes into the store: changes being sent stay in the outbox's file.
Vault::~Vault() = default;

int Vault::pendingChanges() const
{
    return int(m_outbox->entries().size());
}

int Vault::waitingChanges() const
{
    return m_outbox->waiting();
}

void Vault::setItems(const QList<Item>& items)
{
    m_items = items;
    itemsDidChange(ItemChanges::all());
}

void Vault::setItemsByRows(const QList<Item>& items)
{
    QHash<QUuid, qsizetype> incoming;
    incoming.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        incoming.insert(items.at(i).id, i);
    }
    // Two items under one id cannot be told apart by id: the list is assigned whole.
    if (incoming.size() != items.size()) {
        setItems(items);
        return;
    }
    ItemChanges changes;
    QList<Item> next;
    next.reserve(items.size());
    std::vector<char> placed(size_t(items.size()), 0);
    for (const Item& held : std::as_const(m_items)) {
        const auto found = incoming.constFind(held.id);
        if (found == incoming.constEnd()) {
            changes.removed.insert(held.id);
            continue;
        }
        if (placed[size_t(*found)]) {
            setItems(items);
            return;
        }
        placed[size_t(*found)] = 1;
        const Item& read = items.at(*found);
        // Equal items mostly share their texts, so this compares pointers.
        if (read == held) {
            next.append(held);
        } else {
            next.append(read);
            changes.changed.insert(held.id);
        }
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!placed[size_t(i)]) {
            next.append(items.at(i));
            changes.added.insert(items.at(i).id);
        }
    }
    if (changes.added.isEmpty() && changes.changed.isEmpty() && changes.removed.isEmpty()) {
        return;
    }
    m_items = std::move(next);
    itemsDidChange(changes);
}

void Vault::itemsDidChange(const ItemChanges& changes)
{
    m_secCache.reset();
    emit itemsChangedBy(changes);
    emit itemsChanged();
}

void Vault::appendVault(const VaultInfo& vault)
{
    // A synchronisation that ran while the vault was made may list its zone already, under the
    // name it read then (none while the name record was still on its way).
    QList<VaultInfo> vaults = m_vaults;
    const QString key = vaultKey(vault);
    const auto listed
        = std::find_if(vaults.begin(), vaults.end(), [&](const VaultInfo& info) { return vaultKey(info) == key; });
    if (listed != vaults.end()) {
        *listed = vault;
    } else {
        vaults.append(vault);
    }
    setVaults(vaults);
}

qsizetype Vault::appendNewItems(const QList<Item>& items)
{
    QSet<QUuid> present;
    for (const Item& item : m_items) {
        present.insert(item.id);
    }
    QList<Item> merged = m_items;
    qsizetype appended = 0;
    for (const Item& item : items) {
        if (!present.contains(item.id)) {
            present.insert(item.id);
            merged.append(item);
            ++appended;
        }
    }
    if (appended > 0) {
        setItems(merged);
    } else {
        m_secCache.reset();
    }
    return appended;
}

void Vault::setMe(const QString& me)
{
    m_me = me;
    emit meChanged();
    writeSettings([&] { m_platform.standardDefaults.setValue(kMeKey, m_me); });
    publishAutofill();
}

void Vault::lock()
{
    m_untilLock.stop();
    // Passwords of unfinished work go too; the outbox stays on disk, sealed, for the unlock.
    m_outbox->dropFromMemory();
    m_intake.clear();
    setItems({});
    m_memos.clear();
    m_queries->clear();
    m_cache.drop();
    m_secCache.reset();
    setVaults({});
    setIsLocked(true);
    OpenedFiles::remove();
    SettingsStore& suite = m_platform.sharedDefaults;
    writeSettings([&] { suite.setValue(kMacUnlockedKey, false); });
    writeSettings([&] { suite.remove(kExtUnlockedAtKey); });
}

QCoro::Task<bool> Vault::unlock()
{
    if (!m_isLocked) {
        co_return true;
    }
    if (m_unlocking) {
        // A named awaiter: it must outlive the suspension (g++ 12 ends temporaries of a co_await
        // expression too early).
        PendingUnlock::Awaiter waitForPrompt {m_unlocking};
        const bool ok = co_await waitForPrompt;
        co_return ok;
    }
    const std::stop_token gone = m_untilGone.token();
    const auto pending = std::make_shared<PendingUnlock>();
    m_unlocking = pending;
    bool ok = false;
    try {
        DeviceOwnerAuth& auth = m_platform.deviceOwnerAuth;
        if (auth.canEvaluate()) {
            auto evaluating = auth.evaluate(QStringLiteral("보관함 잠금 해제"));
            const auto answer = co_await evaluating;
            // A store that went publishes no unlock.
            if (answer == DeviceOwnerAuth::Result::success && !gone.stop_requested()) {
                didUnlock();
                ok = true;
            }
        }
    } catch (...) {
        ok = false;
    }
    if (gone.stop_requested()) {
        pending->finish(false);
        co_return false;
    }
    m_unlocking.reset();
    pending->finish(ok);
    co_return ok;
}

void Vault::didUnlock()
{
    if (!m_isLocked) {
        return;
    }
    loadCache();
    setIsLocked(false);
    m_outbox->open();
    SettingsStore& suite = m_platform.sharedDefaults;
    writeSettings([&] { suite.setValue(kMacUnlockedKey, true); });
    writeSettings([&] { suite.setValue(kExtUnlockedAtKey, m_platform.clock.now().unix()); });
    // Not awaited: the store shows the cache while the cloud is read.
    m_untilLock.start(sync());
}

std::pair<QList<Item>, QList<Item>> Vault::securityReport() const
{
    if (!m_secCache) {
        SecurityReport::Report report = SecurityReport::weakAndReused(m_items);
        m_secCache.emplace(std::move(report.weak), std::move(report.reused));
    }
    return *m_secCache;
}

QCoro::Task<> Vault::checkBreaches()
{
    // The check ends with its own object, which goes with the store.
    auto checking = m_breachCheck->check(passwordItems());
    co_await checking;
}
