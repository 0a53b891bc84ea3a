#pragma once

#include "cloud/CloudTestHooks.h"
#include "cloud/local/CloudLocalContainer.h"
#include "support/CloudTasks.h"
#include "support/TempHome.h"
#include "support/fakes/FakeKeychain.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>

// A cloud file in a temporary home and containers of named accounts on it, sharing one keychain
// and one set of test hooks, as profiles of one household on one machine.
class CloudTestFixture : public ::testing::Test, protected CloudTasks
{
protected:
    CloudLocalContainer& account(const QString& name)
    {
        auto& slot = m_containers[name];
        if (!slot) {
            slot = std::make_unique<CloudLocalContainer>(
                cloudFile(), name, keychain, &hooks, home.filePath(QStringLiteral("cache/") + name));
        }
        return *slot;
    }
    QString cloudFile() const { return home.filePath(QStringLiteral("cloud.sqlite")); }
    QString recordName(const QString& name) { return wait(account(name).userRecordName()); }

    static CloudRecord record(
        const CloudZoneID& zone, const QString& name, const QString& type = QStringLiteral("Item"))
    {
        CloudRecord record;
        record.recordType = type;
        record.recordID = {name, zone};
        return record;
    }

    TempHome home;
    FakeKeychain keychain;
    CloudTestHooks hooks;

private:
    std::map<QString, std::unique_ptr<CloudLocalContainer>> m_containers;
};
