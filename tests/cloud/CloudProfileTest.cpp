/*
 * Checks how a cloud profile is built from settings and how its container signs in. The account
 * cases change USER through a scoped guard, so a case leaves the environment as it found it. The
 * last test follows the whole path against a household server: settings choose the backend and the
 * connection string, and the container made from the profile signs in with the keychain's
 * password.
 */
#include "cloud/CloudProfile.h"

#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudProfileError.h"
#include "cloud/local/CloudLocalContainer.h"
#include "platform/secrets/PamDeviceOwnerAuth.h"
#include "support/CloudTasks.h"
#include "support/TempHome.h"
#include "support/cloud/CloudHousehold.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/MemorySettingsStore.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Sets or removes USER for the life of the object.
class UserVariable
{
public:
    // The old value is saved in the initializer, before set() changes it. An unset variable is
    // kept as nullopt and an empty one as an empty array, so the destructor can restore either
    // state.
    explicit UserVariable(const std::optional<QByteArray>& value)
        : m_saved(qEnvironmentVariableIsSet("USER") ? std::optional(qgetenv("USER")) : std::nullopt)
    {
        set(value);
    }
    ~UserVariable() { set(m_saved); }
    // A copy would restore the saved value a second time, possibly after another guard has set
    // USER.
    UserVariable(const UserVariable&) = delete;
    UserVariable& operator=(const UserVariable&) = delete;

private:
    static void set(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv("USER", *value);
        } else {
            qunsetenv("USER");
        }
    }

    std::optional<QByteArray> m_saved;
};

// Containers and some sessions start programs without USER: the account is then the user id's name.
TEST(CloudProfile, TheAccountIsTheSettingElseUserElseTheNameOfTheUserId)
{
    const QString uidName = PamDeviceOwnerAuth::currentUser();
    if (uidName.isEmpty()) {
        GTEST_SKIP() << "this user id has no name in the password database";
    }
    struct Case
    {
        const char* what;
        std::optional<QByteArray> user;
        QString setting;
        QString account;
    };
    // In "USER empty" the optional holds an empty array, so set() calls qputenv with it; nullopt
    // removes the variable instead. Both must end at uidName, so an empty USER counts as no
    // account.
    const Case cases[] = {
        {"USER set", QByteArray("garam"), {}, QStringLiteral("garam")},
        {"USER unset", std::nullopt, {}, uidName},
        {"USER empty", QByteArray(), {}, uidName},
        {"the setting wins over USER", QByteArray("garam"), QStringLiteral("narae"), QStringLiteral("narae")},
        {"the setting wins without USER", std::nullopt, QStringLiteral("narae"), QStringLiteral("narae")},
    };
    for (const Case& c : cases) {
        // Lives until the end of the loop body, so USER is still changed when fromSettings runs
        // and is restored before the next case.
        const UserVariable user(c.user);
        MemorySettingsStore defaults;
        if (!c.setting.isEmpty()) {
            defaults.setValue(QString::fromLatin1(CloudProfile::kAccountKey), c.setting);
        }
        EXPECT_EQ(CloudProfile::fromSettings(defaults).accountName, c.account) << c.what;
    }
}

// With no account at all no sign-in helps: the error says what to set.
TEST(CloudProfile, AProfileWithoutAnyAccountSaysWhichSettingNamesIt)
{
    TempHome home;
    FakeKeychain valueKeys;
    CloudLocalContainer container(home.filePath(QStringLiteral("cloud.sqlite")), QString(), valueKeys);
    try {
        CloudTasks::wait(container.userRecordName());
        // FAIL returns from the test; reaching it means the wait did not throw.
        FAIL() << "an account without a name was signed in";
    } catch (const CloudProfileException& error) {
        EXPECT_EQ(error.error(), CloudProfileError::noAccount);
        const QString message = error.message();
        EXPECT_TRUE(message.contains(QStringLiteral("USER"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("\"cloudAccount\""))) << message.toStdString();
        EXPECT_EQ(QString::fromUtf8(error.what()), message);
    }
}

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

    // Starts empty and is separate from valueKeys, so the first sign-in has the settings but no
    // password.
    FakeKeychain keychain;
    EXPECT_EQ(CloudTasks::codeOf(profile.makeContainer(valueKeys, keychain)->userRecordName()),
        int(CloudErrorCode::notAuthenticated));
    keychain.add(QString::fromLatin1(CloudProfile::kServerPasswordAccount), password);
    // A new container is made once the password is stored; the one above was a temporary and is
    // gone.
    const auto container = profile.makeContainer(valueKeys, keychain);
    EXPECT_TRUE(CloudTasks::wait(container->userRecordName()).startsWith(QLatin1Char('_')));
}

} // namespace
