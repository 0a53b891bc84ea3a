#include "cloud/CloudProfile.h"

#include "cloud/CloudAccountContainer.h"
#include "support/CloudTasks.h"
#include "support/FakeKeychain.h"
#include "support/MemorySettingsStore.h"
#include "support/TempHome.h"
#include "support/cloud/CloudHousehold.h"

#include <gtest/gtest.h>

namespace {

// The household server is chosen by settings; who the member is comes from the connection string's
// role and the password in the keychain, which the server checks.
TEST(CloudProfile, TheServerSettingsNameAMemberThatTheKeychainsPasswordSignsIn)
{
    TempHome home;
    FakeKeychain valueKeys;
    CloudHousehold household(CloudBackend::postgres, home.filePath(QStringLiteral("unused")), valueKeys);
    if (const QString reason = household.unavailableReason(); !reason.isEmpty()) {
        GTEST_SKIP() << reason.toStdString();
    }
    const QByteArray password = household.password(QStringLiteral("garam"));

    MemorySettingsStore defaults;
    EXPECT_EQ(CloudProfile::fromSettings(defaults).backend, CloudProfile::Backend::local);
    defaults.setValue(QString::fromLatin1(CloudProfile::kBackendKey), QStringLiteral("postgres"));
    defaults.setValue(
        QString::fromLatin1(CloudProfile::kServerKey), QString::fromUtf8(household.connInfo(QStringLiteral("garam"))));
    const CloudProfile profile = CloudProfile::fromSettings(defaults);
    EXPECT_EQ(profile.backend, CloudProfile::Backend::postgres);

    FakeKeychain keychain;
    EXPECT_EQ(CloudTasks::codeOf(profile.makeContainer(valueKeys, keychain)->userRecordName()),
        int(CloudErrorCode::notAuthenticated));
    keychain.add(QString::fromLatin1(CloudProfile::kServerPasswordAccount), password);
    const auto container = profile.makeContainer(valueKeys, keychain);
    EXPECT_TRUE(CloudTasks::wait(container->userRecordName()).startsWith(QLatin1Char('_')));
}

} // namespace
