#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

// A peer or fixture that a test needs is missing (a tool, a package, ../shared/testdata): on a
// developer's machine the test is skipped with the reason; under CI (CI=true, 1 or yes) a missing peer means
// the machine was set up wrong, so the test fails instead of passing unseen. Use it like GTEST_SKIP:
//     QLT_SKIP_OR_FAIL_IN_CI() << "oathtool is not installed";
namespace QltTest {

// CI services set CI to "true", "1", "yes" or "TRUE"; any of them counts.
inline bool underCI()
{
    const QByteArray value = qgetenv("CI").trimmed().toLower();
    return value == "true" || value == "1" || value == "yes";
}

} // namespace QltTest

#define QLT_SKIP_OR_FAIL_IN_CI()                                                                                       \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__, ::QltTest::underCI() ? "missing under CI" : "",                       \
        ::QltTest::underCI() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip)
