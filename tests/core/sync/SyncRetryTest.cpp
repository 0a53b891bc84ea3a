/*
 * Tests SyncRetry twice over: its static rules against tables of errors and waits, and its
 * behaviour on a store whose zone listings are made to fail. The store tests unlock first, then
 * attach a SyncRetry, inject a fault and call sync(), which leaves a failed run for the retrier to
 * answer. Retries show in the number of listZones calls and in the waits asked of the clock. With
 * a SteppedClock a wait stays pending until the test advances the time, so it can be inspected or
 * cancelled.
 */
#include "core/sync/SyncRetry.h"

#include "SyncFixture.h"
#include "support/clock/SteppedClock.h"

#include <QCoreApplication>
#include <QTest>

using namespace std::chrono_literals;

namespace {

class SyncRetryTest : public SyncFixture
{
protected:
    // Unlocked, with one good synchronisation behind it.
    SyncDevice& unlocked()
    {
        SyncDevice& device = this->device(a);
        device.unlock();
        return device;
    }

    // Runs what the end of a synchronisation queued, so a planned retry is waiting.
    static void settle() { QCoreApplication::processEvents(); }

    int listings() const { return callsOf(CloudTestHooks::Operation::listZones); }

    const QString a = QStringLiteral("A");
};

TEST(SyncRetryRules, OnlyFailuresThatPassAreRetried)
{
    const struct
    {
        CloudErrorCode code;
        bool retried;
    } cases[] = {
        {CloudErrorCode::networkUnavailable, true},
        {CloudErrorCode::networkFailure, true},
        {CloudErrorCode::serviceUnavailable, true},
        {CloudErrorCode::requestRateLimited, true},
        {CloudErrorCode::zoneBusy, true},
        {CloudErrorCode::internalError, false},
        {CloudErrorCode::notAuthenticated, false},
        {CloudErrorCode::permissionFailure, false},
        {CloudErrorCode::quotaExceeded, false},
        {CloudErrorCode::changeTokenExpired, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(SyncRetry::retries(CloudError(c.code)), c.retried);
    }
}

TEST(SyncRetryRules, WaitsDoubleUpToFiveMinutesUnlessTheServerAsksForLonger)
{
    // The wait is 5 s doubled per attempt: attempt 5 gives 5 x 32 = 160 s, while attempt 6 would
    // give 320 s and is held at 300 s. The server's figure counts only when longer: 2 s changes
    // nothing, 900 s goes past the five minutes, and a huge one is held at 24 h. Attempt 40 checks
    // that the doubling does not overflow.
    const struct
    {
        int attempt;
        std::optional<double> retryAfter;
        std::chrono::milliseconds wait;
    } cases[] = {
        {0, std::nullopt, 5s},
        {1, std::nullopt, 10s},
        {2, std::nullopt, 20s},
        {5, std::nullopt, 160s},
        {6, std::nullopt, 5min},
        {40, std::nullopt, 5min},
        {0, 2.0, 5s},
        {6, 2.0, 5min},
        {3, 900.0, 15min},
        {0, 1e12, 24h},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempt);
        EXPECT_EQ(SyncRetry::waitBefore(c.attempt, CloudError(CloudErrorCode::networkFailure, c.retryAfter)), c.wait);
    }
}

TEST_F(SyncRetryTest, ALostConnectionIsRetriedOnItsOwnWithGrowingWaits)
{
    SyncDevice& device = unlocked();
    SyncRetry retry(device.vault, clock);
    // Drops waits recorded during the unlock, so the list below holds the retrier's alone.
    clock.clearWaits();
    const int before = listings();
    injectFault(a, CloudTestHooks::Operation::listZones, 2, CloudErrorCode::networkFailure);

    wait(device.vault.sync());
    // Both conditions are needed: between a failed run and its retry the store is not syncing
    // either, but its error still stands.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !device.vault.syncing() && device.vault.syncError() == std::nullopt; }, 30000));
    settle();

    // Two failed runs, each listing once; the third lists both databases.
    EXPECT_EQ(listings() - before, 4);
    // 5 s follows the failure of the run started by hand, 10 s that of the first retry; the second
    // retry succeeds.
    EXPECT_EQ(clock.waits(), (std::vector<std::chrono::milliseconds> {5s, 10s}));
    EXPECT_EQ(device.vault.syncFailure(), std::nullopt);

    // After the success the waits start again from the first.
    clock.clearWaits();
    // Had the attempts not been counted afresh, this third failure would wait 20 s.
    injectFault(a, CloudTestHooks::Operation::listZones, 1, CloudErrorCode::zoneBusy);
    wait(device.vault.sync());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !device.vault.syncing() && device.vault.syncError() == std::nullopt; }, 30000));
    EXPECT_EQ(clock.waits(), (std::vector<std::chrono::milliseconds> {5s}));
}

TEST_F(SyncRetryTest, AFailureThatWaitingDoesNotMendIsNotRetried)
{
    SyncDevice& device = unlocked();
    SteppedClock steps;
    SyncRetry retry(device.vault, steps);
    injectFault(a, CloudTestHooks::Operation::listZones, 1, CloudErrorCode::notAuthenticated);
    wait(device.vault.sync());
    // Without this the check for no sleepers could pass merely because the retrier had not yet
    // been told of the failure.
    settle();
    EXPECT_NE(device.vault.syncError(), std::nullopt);
    EXPECT_EQ(steps.sleeping(), 0);
}

TEST_F(SyncRetryTest, TheServersRetryAfterSetsTheWait)
{
    SyncDevice& device = unlocked();
    SteppedClock steps;
    SyncRetry retry(device.vault, steps);
    // The 30 s exceed the 5 s of a first attempt, so they decide the wait: 29 s must start
    // nothing, and one more second must.
    injectFault(a, CloudTestHooks::Operation::listZones, 1, CloudErrorCode::requestRateLimited, 30.0);
    wait(device.vault.sync());
    settle();
    ASSERT_EQ(steps.sleeping(), 1);
    const int before = listings();
    steps.advance(29s);
    EXPECT_EQ(listings(), before);
    steps.advance(1s);
    waitUntilSyncEnds(device.vault);
    EXPECT_GT(listings(), before);
    EXPECT_EQ(device.vault.syncError(), std::nullopt);
}

TEST_F(SyncRetryTest, ALockOrTheRetriersEndCancelsTheWait)
{
    const struct
    {
        const char* name;
        std::function<void(SyncDevice&, std::unique_ptr<SyncRetry>&)> end;
    } cases[] = {
        {"lock", [](SyncDevice& device, std::unique_ptr<SyncRetry>&) { device.vault.lock(); }},
        {"retrier gone", [](SyncDevice&, std::unique_ptr<SyncRetry>& retry) { retry.reset(); }},
    };
    SyncDevice& device = unlocked();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device serves both rows, and the first leaves it locked.
        if (device.vault.isLocked()) {
            device.unlock();
        }
        SteppedClock steps;
        // The clock is declared before the retrier, so it is destroyed after it.
        auto retry = std::make_unique<SyncRetry>(device.vault, steps);
        injectFault(a, CloudTestHooks::Operation::listZones, -1, CloudErrorCode::networkFailure);
        wait(device.vault.sync());
        settle();
        ASSERT_EQ(steps.sleeping(), 1);
        const int before = listings();

        c.end(device, retry);
        EXPECT_EQ(steps.sleeping(), 0);
        // Ten minutes exceed the longest wait of five, so a wait that survived would end here and
        // list the zones again.
        steps.advance(10min);
        settle();
        EXPECT_EQ(listings(), before);
        // The next row's unlock starts a synchronisation, which must not meet this row's fault.
        hooks.clearFaults();
    }
}

TEST_F(SyncRetryTest, NoRetryOutlivesTheStore)
{
    SyncDevice& device = this->device(a);
    // A store of its own on the device's container can be destroyed while the device and the
    // retrier remain.
    auto vault = std::make_unique<Vault>(device.platform(clock), &device.container);
    vault->didUnlock();
    waitUntilSyncEnds(*vault);
    SteppedClock steps;
    SyncRetry retry(*vault, steps);
    injectFault(a, CloudTestHooks::Operation::listZones, -1, CloudErrorCode::networkFailure);
    wait(vault->sync());
    settle();
    ASSERT_EQ(steps.sleeping(), 1);
    const int before = listings();

    // The retrier outlives the store here, so its wait must end with the store; otherwise the
    // advance below would wake a retry for a store that is gone.
    vault.reset();
    EXPECT_EQ(steps.sleeping(), 0);
    steps.advance(10min);
    settle();
    EXPECT_EQ(listings(), before);
}

} // namespace
