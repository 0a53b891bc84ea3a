#pragma once

#include "VaultFixture.h"
#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudTestHooks.h"
#include "support/CloudTasks.h"
#include "support/cloud/CloudHousehold.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/RecordingCredentialIdentityStore.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Stores of one household account over a cloud backend (with its call log and faults), or over
// the sealed cache alone.
class OpsFixture : public VaultFixture, protected CloudTasks
{
protected:
    explicit OpsFixture(CloudBackend backend = CloudBackend::local);
    void SetUp() override
    {
        if (const QString reason = household.unavailableReason(); !reason.isEmpty()) {
            GTEST_SKIP() << reason.toStdString();
        }
    }

    Platform platform();
    // A store over the cloud account, unlocked and synchronised once.
    std::unique_ptr<Vault> openCloudVault();
    // The same after writing the items' records into the zones of their vaults (one of `vaults`),
    // in the order given.
    std::unique_ptr<Vault> openCloudVault(const QList<VaultInfo>& vaults, const QList<Item>& items);
    // A store with no cloud behind it, unlocked over a cache holding these vaults and items. Its
    // synchronisations and uploads fail quietly into syncError.
    std::unique_ptr<Vault> openLocalVault(const QList<VaultInfo>& vaults, const QList<Item>& items = {});

    // A vault zone with its name record, made straight in the private database.
    VaultInfo makeZone(const QString& name);
    CloudDatabase& privateDatabase() { return container->privateCloudDatabase(); }

    static void waitForSync(Vault& vault);
    static void waitForUploads(Vault& vault);

    // The call log since the last clearCalls(), as lines such as "save 나래 ITEM" or
    // "fetch 가람 FILE1": zone and record names printed by the labels given, fetches of zone
    // changes and listings left out.
    QStringList callLog(const QMap<QString, QString>& labels) const;

    FakeKeychain cloudKeychain;
    CloudTestHooks hooks;
    CloudHousehold household;
    std::unique_ptr<CloudAccountContainer> container;
    // Every store made here publishes its credential identities into this one.
    RecordingCredentialIdentityStore identities;
};
