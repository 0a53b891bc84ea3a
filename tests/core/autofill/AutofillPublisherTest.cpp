// AutoFill's two parts beside the store, on their own: the publisher hands the identity store only
// the newest set its writes made and leaves nothing behind when it goes; the intake lets a queue
// entry go only once the cloud holds the save that took it in.
#include "core/autofill/AutofillPublisher.h"

#include "../StoreLayers.h"
#include "core/autofill/AutofillIntake.h"
#include "core/queries/ItemMemos.h"
#include "platform/secrets/Crypto.h"
#include "shared/browser/AutofillShared.h"
#include "support/TempHome.h"
#include "support/clock/SteppedClock.h"
#include "support/fakes/RecordingCredentialIdentityStore.h"

#include <QCoreApplication>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

using AutofillShared::NewLogin;
using AutofillShared::NewPasskey;

namespace {

// An identity store whose state query first sleeps on the clock, so a refresh stays suspended in it
// until the test moves time on.
class SlowIdentityStore final : public RecordingCredentialIdentityStore
{
public:
    explicit SlowIdentityStore(Clock& clock)
        : m_clock(clock)
    { }

    QCoro::Task<bool> isEnabled() override
    {
        auto sleeping = m_clock.sleep(std::chrono::seconds(1));
        co_await sleeping;
        auto asking = RecordingCredentialIdentityStore::isEnabled();
        co_return co_await asking;
    }

private:
    Clock& m_clock;
};

class AutofillParts : public ::testing::Test
{
protected:
    // One fillable login of this machine's person, under `user`.
    QList<Item> loginOf(const QString& user) const
    {
        Item item(QStringLiteral("메일"));
        item.vaultID = vaultKey(mine);
        item.username = user;
        item.password = user;
        item.urls = {QStringLiteral("mail.test")};
        return {item};
    }

    TempHome home;
    StoreLayers layers {home.filePath(QStringLiteral("machine"))};
    SteppedClock clock;
    Platform platform = layers.platform(clock);
    ItemMemos memos; // outlives the publishers, as the store's does
    const QString me = QStringLiteral("나래");
    const VaultInfo mine {me, {QStringLiteral("vault-A"), QStringLiteral("owner")}};
};

TEST_F(AutofillParts, OnlyTheNewestIdentitySetReachesTheIdentityStore)
{
    RecordingCredentialIdentityStore identities;
    AutofillPublisher publisher(platform, memos);
    publisher.setCredentialIdentityStore(identities);
    publisher.publish({mine}, loginOf(QStringLiteral("one")), me);
    publisher.publish({mine}, loginOf(QStringLiteral("two")), me);
    // Both writes are done before the main thread takes either's identities.
    publisher.writer().waitForIdle();
    const auto entries = AutofillShared::loadEntries(layers.groupFolder, layers.sharedKeychain);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().username, QStringLiteral("two"));
    EXPECT_TRUE(identities.replacements.isEmpty());

    QCoreApplication::processEvents();
    publisher.waitForWrites();
    ASSERT_EQ(identities.replacements.size(), 1);
    ASSERT_FALSE(identities.current.isEmpty());
    EXPECT_EQ(identities.current.first().user, QStringLiteral("two"));
}

TEST_F(AutofillParts, ARefreshSuspendedWhenThePublisherGoesTouchesNothing)
{
    SlowIdentityStore identities(clock);
    auto publisher = std::make_unique<AutofillPublisher>(platform, memos);
    publisher->setCredentialIdentityStore(identities);
    publisher->publish({mine}, loginOf(QStringLiteral("one")), me);
    publisher->waitForWrites();
    ASSERT_EQ(clock.sleeping(), 1);

    // Its writes are queued again and it goes with them and the refresh under way; the refresh
    // resumes afterwards (ASan sees any touch of the publisher) and replaces nothing.
    publisher->publish({mine}, loginOf(QStringLiteral("two")), me);
    publisher.reset();
    clock.advance(std::chrono::seconds(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(identities.stateQueries, 1);
    EXPECT_TRUE(identities.replacements.isEmpty());
    const auto entries = AutofillShared::loadEntries(layers.groupFolder, layers.sharedKeychain);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().username, QStringLiteral("two"));
}

TEST_F(AutofillParts, AConfirmationDropsWhatWaitedForItsItemUpToItsSerial)
{
    const auto login = [](const QString& user) {
        return NewLogin {QUuid::createUuid(), QStringLiteral("mail.test"), QStringLiteral("메일"), user, user};
    };
    const NewLogin first = login(QStringLiteral("first"));
    const NewLogin later = login(QStringLiteral("later"));
    const NewLogin other = login(QStringLiteral("other"));
    const NewPasskey passkey {Passkey {QStringLiteral("mail.test"), QStringLiteral("first"), Crypto::randomBytes(16),
                                  Crypto::randomBytes(16), Crypto::randomBytes(32), Date {790000000}},
        std::nullopt};
    ASSERT_TRUE(AutofillShared::appendNewLogins(layers.groupFolder, layers.sharedKeychain, {first, later, other}));
    ASSERT_TRUE(AutofillShared::appendNewPasskeys(layers.groupFolder, layers.sharedKeychain, {passkey}));
    const QUuid item = QUuid::createUuid();
    const QUuid otherItem = QUuid::createUuid();

    AutofillIntake intake(layers.groupFolder, layers.sharedKeychain);
    intake.wait(item, 3, first);
    intake.wait(item, 5, later);
    intake.wait(otherItem, 2, other);
    intake.wait(item, 3, passkey);
    // Taken in again by a later save: it keeps waiting for the first.
    intake.wait(item, 7, first);
    ASSERT_EQ(intake.waiting<NewLogin>().size(), 3);

    intake.dropConfirmed(item, 4);
    EXPECT_EQ(
        AutofillShared::loadNewLogins(layers.groupFolder, layers.sharedKeychain), (QList<NewLogin> {later, other}));
    EXPECT_TRUE(AutofillShared::loadNewPasskeys(layers.groupFolder, layers.sharedKeychain).isEmpty());
    ASSERT_EQ(intake.waiting<NewLogin>().size(), 2);
    EXPECT_EQ(intake.waiting<NewLogin>().first().entry, later);
    EXPECT_TRUE(intake.waiting<NewPasskey>().isEmpty());

    intake.clear();
    intake.dropConfirmed(item, 9);
    EXPECT_EQ(
        AutofillShared::loadNewLogins(layers.groupFolder, layers.sharedKeychain), (QList<NewLogin> {later, other}));
}

} // namespace
