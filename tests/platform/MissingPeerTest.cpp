/*
 * Sets CI to one value after another through a guard that restores the earlier state, and checks
 * what QltTest::underCI() answers.
 */
#include "support/MissingPeer.h"

#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

class EnvironmentVariable
{
public:
    // Both members are filled from the environment before the body changes it. A null value means
    // unset, which is a different case from an empty string.
    EnvironmentVariable(const char* name, const QByteArray* value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    ~EnvironmentVariable()
    {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    // Used again in the destructor, so the string must outlive the guard, as a literal does.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(MissingPeer, EveryWayCiServicesSayTrueCountsAsCi)
{
    struct Case
    {
        const char* value;
        bool underCI;
    };
    const Case cases[] = {
        {"true", true},
        {"TRUE", true},
        {"True", true},
        {"1", true},
        {"yes", true},
        {"YES", true},
        {"false", false},
        {"0", false},
        {"no", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const QByteArray value(c.value);
        const EnvironmentVariable ci("CI", &value);
        EXPECT_EQ(QltTest::underCI(), c.underCI) << "CI=" << c.value;
    }
    const EnvironmentVariable unset("CI", nullptr);
    EXPECT_FALSE(QltTest::underCI());
}

} // namespace
