#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

// A peer or fixture that a test needs is missing (a tool, a package, ../shared/testdata): on a
// developer's machine the test is skipped with the reason; under CI (CI=true) a missing peer means
// the machine was set up wrong, so the test fails instead of passing unseen. Use it like GTEST_SKIP:
//     QLT_SKIP_OR_FAIL_IN_CI() << "oathtool is not installed";
namespace QltTest {

inline bool underCI()
{
    return qgetenv("CI") == "true";
}

} // namespace QltTest

#define QLT_SKIP_OR_FAIL_IN_CI()                                                                                       \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__, ::QltTest::underCI() ? "missing under CI=true" : "",                  \
        ::QltTest::underCI() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip)
