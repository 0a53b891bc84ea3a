#include "autofill/AutofillExtensionContext.h"
#include "autofill/AutofillFixture.h"
#include "autofill/CredentialProviderViewController.h"

#include <QDir>
#include <limits>

// A registration queues the new passkey for the vault, adds it to "autofill.bin" and completes only
// once the queue holds it.
namespace {

class PasskeyRegistrationTest : public AutofillFixture
{
protected:
    PasskeyRegistrationTest() { unlockedAgo(10); }

    static QByteArray registration(const char* rp, const char* user, const char* algorithms = "-7")
    {
        return QByteArray(
                   R"({"entryPoint":"prepareInterfaceForPasskeyRegistration","credentialRequest":{"type":"passkey",
            "credentialIdentity":{"relyingPartyIdentifier":")")
            + rp + R"(","userName":")" + user + R"(","userHandle":"aGFuZGxl"},"clientDataHash":"AAECAw==",)"
            + R"("supportedAlgorithms":[)" + algorithms + "]}}";
    }

    AutofillOutcome registered(const char* rp, const char* user)
    {
        const AutofillHarness::Result result = run(registration(rp, user), u"save"_qs);
        EXPECT_TRUE(result.outcome) << result.error.toStdString();
        return result.outcome.value_or(AutofillOutcome {});
    }
};

TEST_F(PasskeyRegistrationTest, JoinsTheFirstEntryOfThatUserOnTheSite)
{
    const QString other = u"00000000-0000-0000-0000-0000000000B1"_qs;
    publish({entry(other, u"가"_qs, u"ann"_qs, u"pw"_qs, {}, {u"elsewhere.test"_qs}),
        entry(kShop, u"나"_qs, u"ann"_qs, u"pw"_qs, {}, {u"https://shop.test"_qs})});
    const AutofillOutcome outcome = registered("login.shop.test", "ann");
    ASSERT_EQ(outcome.kind, AutofillOutcome::Kind::passkeyRegistration);
    EXPECT_EQ(outcome.clientDataHash, QByteArray::fromHex("00010203"));
    ASSERT_EQ(queued().size(), 1);
    EXPECT_EQ(queued().at(0).itemID, Json::parseUuid(kShop));
    const Passkey passkey = queued().at(0).passkey;
    EXPECT_EQ(passkey.rpID, u"login.shop.test"_qs);
    EXPECT_EQ(passkey.userHandle, "handle");
    EXPECT_EQ(passkey.credentialID, outcome.credentialID);
    const QList<AutofillShared::Entry> entries = published();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(1).passkeys, QList<Passkey> {passkey});
    EXPECT_TRUE(entries.at(0).passkeys.isEmpty());
}

TEST_F(PasskeyRegistrationTest, WithoutATargetANewEntryIsMade)
{
    publish({entry(kShop, u"가게"_qs, u"Ann"_qs, u"pw"_qs, {}, {u"shop.test"_qs})});
    const AutofillOutcome first = registered("shop.test", "ann"); // the user name differs in case
    const AutofillOutcome second = registered("shop.test", "ann");
    ASSERT_EQ(queued().size(), 2);
    EXPECT_EQ(queued().at(0).itemID, std::nullopt);
    EXPECT_NE(first.credentialID, second.credentialID);
    EXPECT_NE(queued().at(0).passkey.privateKey, queued().at(1).passkey.privateKey);
    const QList<AutofillShared::Entry> entries = published();
    ASSERT_EQ(entries.size(), 2);
    const AutofillShared::Entry& made = entries.at(1);
    EXPECT_EQ(made.title, u"shop.test"_qs);
    EXPECT_EQ(made.username, u"ann"_qs);
    EXPECT_EQ(made.urls, QStringList {u"https://shop.test"_qs});
    EXPECT_TRUE(made.password.isEmpty());
    // The second registration found the entry the first one made (the request's entries are read
    // afresh at its unlock) and joined it.
    EXPECT_EQ(queued().at(1).itemID, made.id);
    EXPECT_EQ(made.passkeys.size(), 2);
}

// The main application republished between the unlock and the save: the queue still names the
// entry, and the fill file gains a new one.
TEST_F(PasskeyRegistrationTest, TargetGoneFromTheFillFile)
{
    publish({entry(kShop, u"가게"_qs, u"ann"_qs, u"pw"_qs, {}, {u"shop.test"_qs})});
    AutofillExtensionContext context;
    CredentialProviderViewController controller(layers.platform, pasteboard, context, true);
    AutofillRequest::parse(registration("shop.test", "ann")).dispatch(controller);
    controller.model().setEntries(published());
    publish({entry(kMail, u"메일"_qs, u"bob"_qs, u"pw"_qs, {}, {u"mail.test"_qs})});
    controller.registerPasskey();
    ASSERT_TRUE(context.outcome());
    EXPECT_EQ(queued().at(0).itemID, Json::parseUuid(kShop));
    EXPECT_EQ(published().size(), 2);
}

// The queue is the passkey's only way into the vault: when it cannot be written, or exists and
// cannot be read, nothing is written and the registration is cancelled.
TEST_F(PasskeyRegistrationTest, CancelledWhenTheQueueIsNotWritten)
{
    publish({entry(kShop, u"가게"_qs, u"ann"_qs, u"pw"_qs, {}, {u"shop.test"_qs})});
    const QByteArray fillFile = fileBytes(AutofillShared::kEntriesFileName);
    const QString queue = layers.group.filePath(AutofillShared::kNewPasskeysFileName);

    ASSERT_TRUE(QDir().mkpath(queue + u".lock"_qs)); // the lock cannot be taken
    EXPECT_EQ(outcome(registration("shop.test", "ann"), u"save"_qs), cancelled(1));
    EXPECT_FALSE(QFile::exists(queue));
    QDir(queue + u".lock"_qs).removeRecursively();

    for (const QByteArray& unreadable : {QByteArray("not sealed"), *Crypto::sealGcm(Crypto::randomBytes(32), "[]")}) {
        QFile file(queue);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(unreadable);
        file.close();
        EXPECT_EQ(outcome(registration("shop.test", "ann"), u"save"_qs), cancelled(1));
        EXPECT_EQ(fileBytes(AutofillShared::kNewPasskeysFileName), unreadable);
    }
    EXPECT_EQ(fileBytes(AutofillShared::kEntriesFileName), fillFile);

    QFile::remove(queue); // absent is simply empty
    EXPECT_EQ(registered("shop.test", "ann").kind, AutofillOutcome::Kind::passkeyRegistration);
    EXPECT_EQ(queued().size(), 1);
}

// An algorithm number is read exactly or the request is refused: 2^64 - 7 is no ES256 (-7), and no
// passkey is made or queued for it.
TEST_F(PasskeyRegistrationTest, AlgorithmsOutsideSixtyFourBitsAreRefusedNotWrapped)
{
    publish({entry(kShop, u"나"_qs, u"ann"_qs, u"pw"_qs, {}, {u"https://shop.test"_qs})});
    for (const char* algorithms : {"18446744073709551609", "9223372036854775808", "-9223372036854775809", "1e30",
             "-7.5", "-8,18446744073709551609"}) {
        EXPECT_THROW(AutofillRequest::parse(registration("shop.test", "ann", algorithms)), AutofillHarnessException)
            << algorithms;
    }
    EXPECT_EQ(AutofillRequest::parse(registration("shop.test", "ann", "-7.0")).credentialRequest.supportedAlgorithms,
        QList<qint64> {-7});
    EXPECT_EQ(AutofillRequest::parse(registration("shop.test", "ann", "-8,-9223372036854775808"))
                  .credentialRequest.supportedAlgorithms,
        (QList<qint64> {-8, std::numeric_limits<qint64>::min()}));
}

} // namespace
