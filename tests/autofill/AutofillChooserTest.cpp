/*
 * Runs JSON requests through the controller and the chooser, then checks the prompts, the listed
 * groups and the answer left in the extension context. A Request bundles these objects for one
 * request, while the fixture's layers hold the shared entries, clock, defaults and authentication,
 * so requests within a test affect one another through them. Most tests build a Request, unlock it
 * and then read or choose rows. The last test checks the row model alone, from a table of cases.
 */
#include "autofill/chooser/AutofillChooser.h"

#include "autofill/AutofillExtensionContext.h"
#include "autofill/AutofillFixture.h"
#include "autofill/CredentialProviderViewController.h"

#include <QSignalSpy>

// The chooser's unlock, its list and the registration it saves.
namespace {

class AutofillChooserTest : public AutofillFixture
{
protected:
    // The framework builds a new fixture for each test, so a test that publishes other entries or
    // deletes the file does not disturb the next one.
    AutofillChooserTest() { publishHousehold(); }

    // A controller and chooser for one request, as the harness makes them.
    struct Request
    {
        Request(AutofillChooserTest& test, const QByteArray& document)
            : controller(test.layers.platform, test.pasteboard, context, true)
        {
            // The body runs after all members exist, so the chooser is already attached to the
            // controller when the request arrives.
            AutofillRequest::parse(document).dispatch(controller);
        }
        // The order of these members matters: the controller is built with the context and the
        // chooser with the controller, and destruction runs in reverse.
        AutofillExtensionContext context;
        CredentialProviderViewController controller;
        AutofillChooser chooser {controller};

        void unlock()
        {
            auto task = chooser.unlock();
            // Runs the event loop until the coroutine ends, so callers can check the result on the
            // next line. A prompt still held open would keep it waiting.
            QCoro::waitFor(std::move(task));
        }
        QStringList groupTitles() const
        {
            QStringList titles;
            // Title and row count become one string, such as "이 사이트:1", so a single comparison
            // covers the groups' order, names and sizes.
            for (const auto& group : chooser.listContent().groups) {
                titles << group.title + QLatin1Char(':') + QString::number(group.rows.size());
            }
            return titles;
        }
    };

    static QByteArray list(const char* site)
    {
        // The site goes into the JSON unescaped, so it must hold no quotes or backslashes.
        return QByteArray(R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":[")") + site + "\"]}";
    }
    static QByteArray picked(const QString& record)
    {
        return R"({"entryPoint":"prepareInterfaceToProvideCredential","credentialRequest":{"credentialIdentity":{"recordIdentifier":")"
            + record.toUtf8() + "\"}}}";
    }
};

TEST_F(AutofillChooserTest, UnlockAsksOutsideTheFillWindowAndRecordsTheTime)
{
    Request request(*this, list("shop.test"));
    EXPECT_EQ(request.chooser.state(), AutofillChooser::State::locked);
    // The answers are used in order: the first unlock is cancelled, the second succeeds.
    layers.auth.queueAnswers({DeviceOwnerAuth::Result::cancel, DeviceOwnerAuth::Result::success});
    request.unlock();
    EXPECT_EQ(request.chooser.state(), AutofillChooser::State::locked); // cancelled: "잠금 해제" stays
    // A cancelled prompt must not record a time, or the next request would count as recently
    // unlocked.
    EXPECT_FALSE(layers.shared.contains(SharedDefaults::Keys::extUnlockedAt));
    request.unlock();
    EXPECT_EQ(request.chooser.state(), AutofillChooser::State::list);
    EXPECT_EQ(layers.auth.prompts(), 2);
    EXPECT_EQ(layers.auth.reasons().last(), u"QLT Pass 확인"_qs);
    // An exact comparison, so the clock must not move between the unlock and this line.
    EXPECT_EQ(layers.shared.doubleValue(SharedDefaults::Keys::extUnlockedAt), layers.clock.now().unix());
    // Unlocking a list request answers nothing yet; that takes a chosen row.
    EXPECT_FALSE(request.context.ended());
}

// Within the fill window: no prompt, the old time stays, and a picked identity fills at once.
TEST_F(AutofillChooserTest, PickedIdentityFillsRightAfterTheUnlock)
{
    unlockedAgo(100);
    // Kept to show that a fill without a prompt does not extend the window.
    const double before = layers.shared.doubleValue(SharedDefaults::Keys::extUnlockedAt);
    EXPECT_EQ(outcome(picked(kMail)), password("bob", "pw2"));
    EXPECT_EQ(layers.auth.prompts(), 0);
    EXPECT_EQ(layers.shared.doubleValue(SharedDefaults::Keys::extUnlockedAt), before);
    // An identity whose entry is gone: the list shows, without a site.
    Request gone(*this, picked(u"00000000-0000-0000-0000-0000000000FF"_qs));
    gone.unlock();
    EXPECT_FALSE(gone.context.ended());
    // With no site there is nothing to split the accounts by, so all three land in one group.
    EXPECT_EQ(gone.chooser.site(), QString());
    EXPECT_EQ(gone.chooser.listContent().headerTitle, u"계정 고르기"_qs);
    EXPECT_EQ(gone.groupTitles(), QStringList {u"모든 계정:3"_qs});
    // The same missing identity, now with a choice from the list: the request can still end in a
    // fill.
    EXPECT_EQ(outcome(picked(u"00000000-0000-0000-0000-0000000000FF"_qs), u"choose 1"_qs), password("ann", "pw"));
    // A one-time-code identity fills its code.
    EXPECT_EQ(outcome(R"({"entryPoint":"prepareInterfaceToProvideCredential","credentialRequest":{"type":"oneTimeCode",
        "credentialIdentity":{"recordIdentifier":"00000000-0000-0000-0000-0000000000A3"}}})"),
        code("081804"));
    // A picked one-time-code identity of an account without a code: nothing to fill.
    EXPECT_EQ(outcome(R"({"entryPoint":"prepareInterfaceToProvideCredential","credentialRequest":{"type":"oneTimeCode",
        "credentialIdentity":{"recordIdentifier":"00000000-0000-0000-0000-0000000000A2"}}})"),
        cancelled(1));
}

// The unlock started on appearance and the one started by the button overlap: one prompt, and the
// request is answered once.
TEST_F(AutofillChooserTest, OverlappingUnlocksAskOnceAndAnswerOnce)
{
    Request request(*this, picked(kMail));
    // Keeps the prompt unanswered, so that the second unlock starts while the first is waiting.
    layers.auth.hold();
    auto appearing = request.chooser.unlock();
    // The coroutine starts running when called, so the flag is set before any event loop turns.
    EXPECT_TRUE(request.chooser.unlocking());
    auto pressed = request.chooser.unlock();
    EXPECT_EQ(layers.auth.openPrompts(), 1);
    // Has to come before the waits, which would otherwise wait for a prompt nobody answers.
    layers.auth.release();
    QCoro::waitFor(std::move(appearing));
    QCoro::waitFor(std::move(pressed));
    EXPECT_EQ(layers.auth.prompts(), 1);
    // An assertion that stops the test, because the next line dereferences the outcome.
    ASSERT_TRUE(request.context.outcome());
    EXPECT_EQ(request.context.outcome()->line(), password("bob", "pw2"));
    // Zero shows that the second unlock did not even try to answer; a dropped second answer would
    // be counted here.
    EXPECT_EQ(request.context.ignoredAnswers(), 0);
    // A later run after the answer reaches the latch and changes nothing.
    request.unlock();
    EXPECT_EQ(request.context.outcome()->line(), password("bob", "pw2"));
    // The count rises from 0 to 1: this run did send an answer, and the context discarded it.
    EXPECT_EQ(request.context.ignoredAnswers(), 1);
}

TEST_F(AutofillChooserTest, ExtensionContextKeepsTheFirstAnswer)
{
    AutofillExtensionContext context;
    // The spy must be connected before the first answer, or it would miss the signal.
    QSignalSpy ended(&context, &AutofillExtensionContext::requestEnded);
    context.complete(AutofillOutcome::passwordCredential(u"a"_qs, u"b"_qs));
    context.cancelRequest(AutofillOutcome::kUserCanceled);
    context.complete(AutofillOutcome::oneTimeCodeCredential(u"1"_qs));
    EXPECT_EQ(context.outcome(), AutofillOutcome::passwordCredential(u"a"_qs, u"b"_qs));
    // Three answers came in and one was kept. The late cancellation counts as ignored just like
    // the second completion, and neither emits the signal again.
    EXPECT_EQ(context.ignoredAnswers(), 2);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(AutofillChooserTest, ListGroupsFollowTheSiteAndTheSearch)
{
    Request request(*this, list("www.shop.test"));
    request.unlock();
    AutofillChooser& chooser = request.chooser;
    AutofillChooser::ListContent content = chooser.listContent();
    EXPECT_TRUE(content.header);
    EXPECT_EQ(content.headerTitle, u"shop.test"_qs);
    EXPECT_EQ(content.headerSubtitle, u"로그인할 계정을 고르세요"_qs);
    // The code-only account has no password and shows nowhere.
    EXPECT_EQ(request.groupTitles(), (QStringList {u"이 사이트:1"_qs, u"다른 계정:2"_qs}));
    EXPECT_TRUE(content.emptyHint.isEmpty());
    // n rows, titles in the collator's order.
    EXPECT_EQ(chooser.rows().at(1).entry.title, u"메일"_qs);

    chooser.setSearch(u"MAIL"_qs); // matches a website, in any letter case, of any site
    // The content is a snapshot, so it has to be fetched again after the search changes.
    content = chooser.listContent();
    // A search hides the header and merges the site's group and the others into one result group.
    EXPECT_FALSE(content.header);
    EXPECT_EQ(request.groupTitles(), QStringList {u"검색 결과:1"_qs});
    chooser.setSearch(u"가게"_qs);
    EXPECT_EQ(request.groupTitles(), QStringList {u"검색 결과:1"_qs}); // the site's own account too
    chooser.setSearch(u"없는"_qs);
    EXPECT_TRUE(chooser.listContent().groups.isEmpty());
    // The line quotes the search text; it stays empty when the list is merely unfiltered, as
    // checked below.
    EXPECT_EQ(chooser.listContent().noMatch, u"‘없는’ 없음"_qs);

    Request elsewhere(*this, list("nowhere.test"));
    elsewhere.unlock();
    // No account matches this site, so the 1 and 2 from above appear as one group of 3 under a
    // different title.
    EXPECT_EQ(elsewhere.groupTitles(), QStringList {u"모든 계정:3"_qs});
    EXPECT_TRUE(elsewhere.chooser.listContent().noMatch.isEmpty());

    Request everything(*this, list("x.test"));
    // Published after the request was built but before the unlock, so the expected single account
    // also shows that the entries are not fixed at construction. It replaces the household,
    // leaving nothing for a second group.
    publish({entry(kShop, u"가게"_qs, u"ann"_qs, u"pw"_qs, QString(), {u"x.test"_qs})});
    everything.unlock();
    EXPECT_EQ(everything.groupTitles(), QStringList {u"이 사이트:1"_qs}); // no other group, no no-match line
    EXPECT_TRUE(everything.chooser.listContent().noMatch.isEmpty());
}

TEST_F(AutofillChooserTest, CodeModeShowsOnlyAccountsWithACode)
{
    // The entry point alone puts the chooser in code mode.
    Request request(*this, R"({"entryPoint":"prepareOneTimeCodeCredentialList","serviceIdentifiers":["code.test"]})");
    request.unlock();
    const AutofillChooser::ListContent content = request.chooser.listContent();
    EXPECT_EQ(content.headerSubtitle, u"인증 코드를 넣을 계정"_qs);
    // Accounts without a code drop out, which leaves one for this site and one for another.
    EXPECT_EQ(request.groupTitles(), (QStringList {u"이 사이트 인증 코드:1"_qs, u"다른 계정:1"_qs}));
    EXPECT_EQ(content.groups.at(0).rows.at(0).label.trailing, AccountRowModel::Trailing::liveCode);
    request.chooser.choose(request.chooser.rows().at(0));
    // A one-time code depends on the time, so this literal holds only for the moment the fixture's
    // clock gives.
    EXPECT_EQ(request.context.outcome()->line(), code("081804"));
}

TEST_F(AutofillChooserTest, PasskeyGroupAndEmptyFile)
{
    // The input is arbitrary; it just has to produce a hash of the proper length for the request.
    const QByteArray hash = Crypto::sha256("x");
    Request request(*this,
        R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["pass.test"],"requestParameters":{"relyingPartyIdentifier":"pass.test","clientDataHash":")"
            + hash.toBase64() + R"(","allowedCredentials":[]}})");
    request.unlock();
    // The passkey row comes in addition to the password accounts, which still add up to three. Its
    // group is first, so row 0 below is the passkey.
    EXPECT_EQ(request.groupTitles(), (QStringList {u"패스키:1"_qs, u"이 사이트:1"_qs, u"다른 계정:2"_qs}));
    const AutofillChooser::Row row = request.chooser.rows().at(0);
    EXPECT_EQ(row.label.badge, u"person.badge.key.fill"_qs);
    EXPECT_EQ(row.label.secondLine, u"dave"_qs);
    request.chooser.choose(row);
    // Choosing the passkey row must yield an assertion rather than a password; only the kind is
    // compared.
    EXPECT_EQ(request.context.outcome()->kind, AutofillOutcome::Kind::passkeyAssertion);

    // Removed after the first request is finished, since both requests read the same group folder.
    QFile::remove(layers.group.filePath(AutofillShared::kEntriesFileName));
    Request empty(*this, list("shop.test"));
    empty.unlock();
    const AutofillChooser::ListContent content = empty.chooser.listContent();
    EXPECT_TRUE(content.header);
    EXPECT_TRUE(content.groups.isEmpty());
    // A missing file gives a hint to open the app, while the header stays; this differs from the
    // line for a search without matches.
    EXPECT_EQ(content.emptyHint, u"QLT Pass 앱을 한 번 열어 주세요"_qs);
}

TEST(AccountRowModelTest, SecondLineAndTrailingItem)
{
    using Trailing = AccountRowModel::Trailing;
    // Title and password are fixed and the id is random, because the cases vary only the username,
    // websites and code secret.
    const auto entry = [](const QString& username, const QStringList& urls, const QString& totp) {
        return AutofillShared::Entry {QUuid::createUuid(), u"제목"_qs, username, u"pw"_qs, totp, urls, QString(), {}};
    };
    struct Case
    {
        AutofillShared::Entry entry;
        std::optional<QString> subtitle, badge;
        bool codeMode, big;
        QString secondLine;
        Trailing trailing;
        int iconSize;
    };
    const Case cases[] = {
        {entry({}, {}, {}), {}, {}, false, false, QString(), Trailing::none, 36},
        {entry(u"ann"_qs, {u"https://www.Shop.test/a"_qs}, {}), {}, {}, false, true, u"ann"_qs, Trailing::none, 42},
        {entry({}, {u"https://www.Shop.test/a"_qs}, u"S"_qs), {}, {}, false, false, u"shop.test"_qs, Trailing::clock,
            36},
        {entry(u"ann"_qs, {}, u"S"_qs), {}, {}, true, true, u"ann"_qs, Trailing::liveCode, 42},
        {entry(u"ann"_qs, {}, u"S"_qs), u"dave"_qs, u"person.badge.key.fill"_qs, false, true, u"dave"_qs,
            Trailing::badge, 42},
    };
    for (const Case& c : cases) {
        const AccountRowModel row = AccountRowModel::of(c.entry, c.subtitle, c.badge, c.codeMode, c.big);
        EXPECT_EQ(row.secondLine, c.secondLine);
        EXPECT_EQ(row.trailing, c.trailing);
        EXPECT_EQ(row.iconSize, c.iconSize);
        // The model passes on the whole title here, not its first character.
        EXPECT_EQ(row.letter, u"제목"_qs);
    }
}

} // namespace
