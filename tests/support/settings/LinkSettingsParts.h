#pragma once

#include "link/RelayHttp.h"
#include "link/WindowsInbox.h"
#include "link/WindowsKeyStore.h"
#include "link/WindowsLink.h"
#include "link/WindowsRelay.h"
#include "link/update/Updater.h"
#include "settings/SettingsWindow.h"
#include "support/clock/SteppedClock.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/FakeLinkStore.h"
#include "support/fakes/MemorySettingsStore.h"

// An updater that counts the checks asked of it and reports the problem a test sets.
class CountingUpdater final : public Updater
{
public:
    void scheduleUpdateChecks() override { }
    void checkForUpdate() override { ++checks; }
    QString problem() const override { return m_problem; }
    void onProblemChanged(const std::function<void()>& changed) override { m_changed = changed; }

    void setProblem(const QString& problem)
    {
        m_problem = problem;
        if (m_changed) {
            m_changed();
        }
    }

    int checks = 0;

private:
    QString m_problem;
    std::function<void()> m_changed;
};

// The Windows link and updater behind the settings tabs "윈도우" and "정보", on an in-memory
// keychain and settings, a relay at `relayBase` and virtual time (uploads wait for the clock).
struct LinkSettingsParts
{
    explicit LinkSettingsParts(const QString& relayBase = QStringLiteral("https://relay.qltpass.kr"))
    {
        defaults.setValue(WindowsRelay::baseAddressKey, relayBase);
    }

    SettingsLinkServices services(
        BundleInfo bundle = {QStringLiteral("QLT Pass"), QStringLiteral("1.2"), QStringLiteral("34")})
    {
        return {keys, relay, link, clock, defaults, updater, std::move(bundle)};
    }

    FakeKeychain keychain;
    MemorySettingsStore defaults;
    WindowsKeyStore keys {keychain, defaults};
    FakeLinkStore store;
    NetworkRelayHttp http {NetworkHttpClient::LoopbackHttp::allowedForTests};
    SteppedClock clock;
    WindowsRelay relay {store, keys, defaults, http, clock, [] { return QStringLiteral("부엌 컴퓨터"); }};
    WindowsInbox inbox {store, keys, relay};
    WindowsLink link {store, keys, keychain, defaults, relay, inbox, clock};
    CountingUpdater updater;
};
