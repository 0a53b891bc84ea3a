#pragma once

#include "platform/CloudLocalContainer.h"
#include "platform/CloudTestHooks.h"
#include "support/FakeKeychain.h"
#include "support/TempHome.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// A cloud file in a temporary home and containers of named accounts on it, sharing one keychain
// and one set of test hooks, as profiles of one household on one machine.
class CloudTestFixture : public ::testing::Test
{
protected:
    CloudLocalContainer& account(const QString& name)
    {
        auto& slot = m_containers[name];
        if (!slot)
            slot = std::make_unique<CloudLocalContainer>(
                cloudFile(), name, keychain, &hooks, home.filePath(QStringLiteral("cache/") + name));
        return *slot;
    }
    QString cloudFile() const { return home.filePath(QStringLiteral("cloud.sqlite")); }
    QString recordName(const QString& name) { return wait(account(name).userRecordName()); }

    // Like QCoro::waitFor, which never returns when the task throws, but throws the task's error.
    template <typename T> static T wait(QCoro::Task<T> task)
    {
        std::exception_ptr error;
        std::optional<T> value;
        auto run = [&]() -> QCoro::Task<> {
            try {
                value = co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(run());
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }

    static CloudRecord record(
        const CloudZoneID& zone, const QString& name, const QString& type = QStringLiteral("Item"))
    {
        CloudRecord record;
        record.recordType = type;
        record.recordID = {name, zone};
        return record;
    }

    // Runs a cloud task and gives the code it threw, or 0.
    template <typename T> static int codeOf(QCoro::Task<T> task)
    {
        try {
            wait(std::move(task));
        } catch (const CloudError& error) {
            return error.numericCode();
        }
        return 0;
    }

    TempHome home;
    FakeKeychain keychain;
    CloudTestHooks hooks;

private:
    std::map<QString, std::unique_ptr<CloudLocalContainer>> m_containers;
};
