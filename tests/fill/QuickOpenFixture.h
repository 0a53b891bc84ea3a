/*
 * Shared helpers for the fill tests: short builders for items and applications, a fake panel, and
 * a fixture that wires the quick-open controller to fakes. A test sets up the fixture's members,
 * calls `seed` with its items, and then drives `quickOpen`. Results are read from `journal`,
 * `copied`, `panel` and, through `stored`, from the vault.
 */
#pragma once

#include "fill/QuickOpen.h"
#include "fill/QuickPanelHost.h"
#include "support/CloudTasks.h"
#include "support/SeededVault.h"
#include "support/clock/SteppedClock.h"
#include "support/clock/VirtualClock.h"
#include "support/fakes/FakeDesktopSession.h"
#include "support/fakes/MemoryAxTree.h"
#include "support/fakes/RecordingKeySynth.h"

#include <gtest/gtest.h>
#include <memory>

// A panel that only remembers whether it is shown.
class FakePanel final : public QuickPanelHost
{
public:
    bool isPanelVisible() const override { return visible; }
    void showPanel() override
    {
        visible = true;
        // Counts calls, not changes, so showing a panel that is already visible is counted again.
        ++shown;
    }
    void hidePanel() override { visible = false; }

    bool visible = false;
    int shown = 0;
};

inline const VaultInfo kGaram = SeededVault::person(QStringLiteral("가람"), QStringLiteral("garam"));
inline const VaultInfo kNarae = SeededVault::person(QStringLiteral("나래"), QStringLiteral("narae"));

inline Item login(const QString& title, const QString& username, const QString& password, const QStringList& urls = {},
    const QStringList& apps = {}, const VaultInfo& owner = kGaram)
{
    Item item(title);
    item.username = username;
    item.password = password;
    item.urls = urls;
    item.apps = apps;
    item.vaultID = vaultKey(owner);
    return item;
}

inline DesktopApp app(qint64 pid, const QString& identity, const QString& name)
{
    // The last value is derived from the pid, so different pids give different values: pid 9 gives
    // 144.
    return DesktopApp {pid, identity, name, quint64(pid * 16)};
}

// The quick-open controller over fakes: a seeded store, an in-memory accessibility tree, a
// recording keyboard and a desktop whose front application the test sets. One journal holds what
// the tree and the keyboard were asked to do, in order.
class QuickOpenFixture : public ::testing::Test, protected CloudTasks
{
protected:
    static constexpr qint64 kOwnPid = 1;

    // `quickOpen` is null until this is called, and `useSteppedClock` is read here, so set it
    // first. Seeding again replaces the store and the controller but leaves `journal` and `copied`
    // as they are.
    void seed(const QList<Item>& items)
    {
        // The controller was given the old store's vault and defaults, so it must go before the
        // store does.
        quickOpen.reset();
        store.reset();
        store = std::make_unique<SeededVault>(QList<VaultInfo> {kGaram, kNarae}, items);
        store->vault().setMe(QStringLiteral("가람"));
        quickOpen = std::make_unique<QuickOpen>(
            QuickOpen::Layers {store->vault(), store->sharedDefaults(),
                useSteppedClock ? static_cast<Clock&>(stepped) : clock, session, tree, keys},
            [this](QuickOpen&) {
                auto made = std::make_unique<FakePanel>();
                // The controller receives ownership; this plain pointer is valid only as long as
                // that panel lives, and stays null until the factory is first called.
                panel = made.get();
                return made;
            },
            [this](const QString& text) { copied.append(text); }, kOwnPid);
    }

    // Returns a copy as it is in the vault now, or a default item if the id is not there, so call
    // it again after a change.
    Item stored(const QUuid& id) const
    {
        for (const Item& item : store->vault().items()) {
            if (item.id == id) {
                return item;
            }
        }
        return Item();
    }

    QStringList journal;
    MemoryAxTree tree {&journal};
    RecordingKeySynth keys {&journal};
    FakeDesktopSession session;
    VirtualClock clock;
    SteppedClock stepped; // sleeps that wait, for races
    bool useSteppedClock = false;
    QStringList copied;
    FakePanel* panel = nullptr;
    std::unique_ptr<SeededVault> store;
    // Declared last so that it is destroyed first, before the store, clocks, session, tree and
    // keys it was given.
    std::unique_ptr<QuickOpen> quickOpen;
};
