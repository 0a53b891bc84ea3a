/*
 * Runs OwnerPromptCommand::answer once per table row against a scripted DeviceOwnerAuth and checks
 * the exit status it returns and that the owner was asked exactly once.
 */
#include "hostlaunch/OwnerPromptCommand.h"

#include "host/OwnerPromptProcess.h"
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <gtest/gtest.h>

namespace {

using Result = DeviceOwnerAuth::Result;

// The prompt's exit status for each answer; one whose asking fails ends too, as a refusal.
TEST(OwnerPromptCommand, EachAnswerEndsWithItsStatusAndAFailureAsARefusal)
{
    const struct
    {
        const char* name;
        Result answer;
        bool throws;
        int status;
    } cases[] = {
        {"allowed", Result::success, false, OwnerPromptProcess::allowed},
        {"cancelled", Result::cancel, false, OwnerPromptProcess::cancelled},
        {"refused", Result::failure, false, OwnerPromptProcess::refused},
        {"asking failed", Result::success, true, OwnerPromptProcess::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDeviceOwnerAuth auth(c.answer);
        // The throwing row is scripted with success, so its refused status can only come from the
        // exception and not from the answer.
        auth.setThrows(c.throws);
        EXPECT_EQ(OwnerPromptCommand::answer(auth, QStringLiteral("브라우저에서 비밀번호 채우기")), c.status);
        EXPECT_EQ(auth.prompts(), 1);
    }
}

} // namespace
