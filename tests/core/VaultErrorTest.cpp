/*
 * Checks that a VaultException caught as std::exception keeps its error code, and that message()
 * and what() give the same Korean text.
 */
#include "core/VaultError.h"

#include <gtest/gtest.h>

TEST(VaultError, CarriesItsKoreanMessage)
{
    try {
        throw VaultException(VaultError::missingFile);
    } catch (const std::exception& thrown) {
        const auto* error = dynamic_cast<const VaultException*>(&thrown);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->error(), VaultError::missingFile);
        EXPECT_EQ(error->message(), QStringLiteral("파일을 찾을 수 없어요."));
        EXPECT_STREQ(thrown.what(), "파일을 찾을 수 없어요.");
    }
}
