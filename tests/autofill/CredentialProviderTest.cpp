/*
 * Sends JSON request documents to the credential provider and compares what comes back: a
 * password, a one-time code, a passkey assertion or registration, or a cancellation. Most tests
 * publish a household of entries, say how long ago the vault was unlocked, and then run a document
 * through the fixture, with a short script playing the user where an interface is needed.
 * Settings, clipboard and passkey queue live in the fixture and outlast a single run, so a loop
 * has to reset what its previous case left behind. The parser and reader tests stop before any
 * controller is involved.
 */
#include "autofill/AutofillExtensionContext.h"
#include "autofill/AutofillFixture.h"
#include "autofill/AutofillHarnessError.h"
#include "autofill/AutofillRequest.h"
#include "autofill/CredentialProviderViewController.h"
#include "shared/browser/PasskeyAuthenticator.h"

#include <QBuffer>

// The entry points of the extension, each reached through a request document as the system's call.
namespace {

using AutofillRequests = AutofillFixture;

// Joins the text without escaping, so type and record must hold no quotes or backslashes. extra
// lands inside credentialIdentity directly after the closing quote of the record identifier and
// therefore has to bring its own leading comma.
QByteArray withoutInterface(const char* type, const QString& record, const QByteArray& extra = {})
{
    return QByteArray(R"({"entryPoint":"provideCredentialWithoutUserInteraction","credentialRequest":{"type":")") + type
        + R"(","credentialIdentity":{"recordIdentifier":")" + record.toUtf8() + "\"" + extra + "}}}";
}

TEST_F(AutofillRequests, DomainsAreTheHostsOfTheServiceIdentifiers)
{
    struct Case
    {
        const char* document {};
        QStringList domains;
    };
    const Case cases[] = {
        {R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["Shop.TEST","https://www.mail.test/login?x=1",
            {"identifier":"WWW.www.a.test","type":"domain"},"not a url at all"]})",
            {u"shop.test"_qs, u"mail.test"_qs, u"www.a.test"_qs, u"not a url at all"_qs}},
        // The relying party is appended as the request wrote it.
        {R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["www.shop.test"],
            "requestParameters":{"relyingPartyIdentifier":"WWW.Shop.test","clientDataHash":"AAEC"}})",
            {u"shop.test"_qs, u"WWW.Shop.test"_qs}},
        {R"({"entryPoint":"prepareOneTimeCodeCredentialList","serviceIdentifiers":["https://Code.test/"]})",
            {u"code.test"_qs}},
        {R"({"entryPoint":"prepareInterfaceToProvideCredential","credentialRequest":{"credentialIdentity":{}}})", {}},
    };
    for (const Case& c : cases) {
        // A new context and controller for each document, so that neither the domains nor an ended
        // request can carry over from the case before.
        AutofillExtensionContext context;
        CredentialProviderViewController controller(layers.platform, pasteboard, context, true);
        bool shown = false;
        // Has to be set before dispatch, because the flag is read as soon as dispatch returns.
        controller.onShowInterface = [&] { shown = true; };
        AutofillRequest::parse(c.document).dispatch(controller);
        EXPECT_TRUE(shown) << c.document;
        EXPECT_EQ(controller.model().domains, c.domains) << c.document;
        // Showing the interface must leave the request open, since the answer comes later from
        // what the user does.
        EXPECT_FALSE(context.ended());
    }
}

TEST_F(AutofillRequests, HarnessRefusesDocumentsThatAreNoRequest)
{
    // In order: no text, an array, an unknown entry point, a list request without its identifiers,
    // an identifier that is a number, an unknown credential type, and a credential id that is not
    // base64.
    for (const char* document :
        {"", "[]", R"({"entryPoint":"fill"})", R"({"entryPoint":"prepareCredentialList"})",
            R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":[1]})",
            R"({"entryPoint":"provideCredentialWithoutUserInteraction","credentialRequest":{"type":"card","credentialIdentity":{}}})",
            R"({"entryPoint":"provideCredentialWithoutUserInteraction","credentialRequest":{"credentialIdentity":{"credentialID":"%%"}}})"}) {
        EXPECT_THROW(AutofillRequest::parse(document), AutofillHarnessException) << document;
    }
    // An argument where the step takes none, a row below the first (rows count from 1), a row that
    // is no number, and an unknown step.
    for (const char* script : {"unlock now", "choose 0", "choose x", "fly"}) {
        EXPECT_THROW(AutofillScript::parse(QString::fromUtf8(script)), AutofillHarnessException) << script;
    }
    // A newline separates steps just as a semicolon does, the empty step between the two
    // semicolons is dropped, and the space inside the search text does not split it: unlock,
    // search, choose, save and cancel make five.
    EXPECT_EQ(AutofillScript::parse(u"unlock; search 메 일\nchoose 2;;save;cancel"_qs).steps.size(), 5);
}

// The document is read to its end up to the limit and one byte more, never further.
TEST_F(AutofillRequests, RequestDocumentsAreReadUpToTheLimit)
{
    constexpr qsizetype kLimit = AutofillRequest::kMaxDocumentBytes;
    // The limit itself still passes. Blanks will do as content because readDocument is tested here
    // without parsing.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), kLimit - 1, kLimit}) {
        QBuffer device;
        device.setData(QByteArray(size, ' '));
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        EXPECT_EQ(AutofillRequest::readDocument(device).size(), size);
    }
    for (const qsizetype size : {kLimit + 1, 3 * kLimit}) {
        QBuffer device;
        device.setData(QByteArray(size, ' '));
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        // Caught by hand instead of with EXPECT_THROW because the error code is checked too;
        // ADD_FAILURE is reached if nothing was thrown.
        try {
            AutofillRequest::readDocument(device);
            ADD_FAILURE() << size;
        } catch (const AutofillHarnessException& error) {
            EXPECT_EQ(error.error(), AutofillHarnessError::requestTooLarge);
        }
        // One byte past the limit is enough to tell a document that is too long from one that just
        // fits. The case of three times the limit would show a reader that takes in everything
        // before it measures.
        EXPECT_LE(device.pos(), kLimit + 1) << size;
    }
}

// Without a user interface the answer comes only within the fill window, which is a day when
// auto-lock is off and otherwise the auto-lock minutes, at least five.
TEST_F(AutofillRequests, WithoutInterfaceOnlyWithinTheFillWindow)
{
    publishHousehold();
    struct Case
    {
        // -1 stands for auto-lock turned off, while nullopt means that no setting is stored.
        std::optional<qint64> autoLockMinutes;
        double secondsAgo {};
        bool fills {};
    };
    // The window's end is exclusive. Off gives 86400 s, so 86399 fills and 86400 does not; 3
    // minutes is raised to five, so the edge is 300 s; 10 minutes gives 600 s. A missing setting
    // still fills at 299 s.
    for (const Case& c : {Case {-1, 86399, true}, Case {-1, 86400, false}, Case {3, 299, true}, Case {3, 300, false},
             Case {10, 599, true}, Case {10, 600, false}, Case {std::nullopt, 299, true}}) {
        if (c.autoLockMinutes) {
            layers.shared.setValue(SharedDefaults::Keys::autoLockMinutes, *c.autoLockMinutes);
        } else {
            // The previous row's minutes are still stored at this point, so leaving the key alone
            // would test that value instead of a missing one.
            layers.shared.remove(SharedDefaults::Keys::autoLockMinutes);
        }
        unlockedAgo(c.secondsAgo);
        EXPECT_EQ(outcome(withoutInterface("password", kMail)), c.fills ? password("bob", "pw2") : cancelled(100))
            << c.autoLockMinutes.value_or(0) << " min, " << c.secondsAgo << " s ago";
    }
    EXPECT_EQ(layers.auth.prompts(), 0); // this path never asks
}

// The same UUID in lower case counts as unknown, so an identifier has to be passed on in the
// spelling in which it was published. An empty or unknown identifier cancels and never falls back
// to some other entry.
TEST_F(AutofillRequests, WithoutInterfaceTheRecordIdentifierMatchesUpperCaseOnly)
{
    publishHousehold();
    unlockedAgo(10);
    // The control: with the same entries and the same unlock the right spelling fills, so the
    // cancellations below come from the identifier alone.
    EXPECT_EQ(outcome(withoutInterface("password", kMail)), password("bob", "pw2"));
    EXPECT_EQ(outcome(withoutInterface("password", kMail.toLower())), cancelled(100));
    EXPECT_EQ(outcome(withoutInterface("password", QString())), cancelled(100));
    EXPECT_EQ(outcome(withoutInterface("password", u"00000000-0000-0000-0000-0000000000FF"_qs)), cancelled(100));
}

TEST_F(AutofillRequests, OneTimeCodesWithoutInterface)
{
    publishHousehold();
    unlockedAgo(10);
    // The leading zero has to survive, so a code must be handled as text and not as a number.
    EXPECT_EQ(outcome(withoutInterface("oneTimeCode", kShop)), code("081804")); // shown as "081 804"
    EXPECT_EQ(outcome(withoutInterface("oneTimeCode", kCodeOnly)), code("081804"));
    // No code: no fall-back to the password.
    EXPECT_EQ(outcome(withoutInterface("oneTimeCode", kMail)), cancelled(100));
    // A system without one-time-code credentials asks for the password instead.
    QByteArray older = withoutInterface("oneTimeCode", kMail);
    // Position 1 is just behind the opening brace, which makes this a member of the document
    // itself. The inserted text ends in a comma because "entryPoint" follows it.
    older.insert(1, R"("oneTimeCodeCredentials":false,)");
    EXPECT_EQ(outcome(older), password("bob", "pw2"));
}

// The chooser in code mode: the chosen account's code, or (a system without one-time-code
// credentials) a cancellation.
TEST_F(AutofillRequests, OneTimeCodeListThroughTheChooser)
{
    publishHousehold();
    unlockedAgo(10);
    const QByteArray request
        = R"({"entryPoint":"prepareOneTimeCodeCredentialList","serviceIdentifiers":["https://www.shop.test/"]})";
    EXPECT_EQ(outcome(request, u"choose 1"_qs), code("081804"));
    EXPECT_EQ(outcome(request, u"search 코드; choose 1"_qs), code("081804"));
    // The mail entry has no code, so this search leaves no row to choose. The script step itself
    // then fails, and the result is an error naming that step, not a cancellation.
    EXPECT_EQ(outcome(request, u"search 메일; choose 1"_qs),
        "error: " + u"스크립트의 이 단계는 지금 할 수 없어요. (choose 1)"_qs.toUtf8());
    QByteArray older = request;
    older.insert(1, R"("oneTimeCodeCredentials":false,)");
    EXPECT_EQ(outcome(older, u"choose 1"_qs), cancelled(1));
}

// "copyOTP": only a stored false keeps the code off the clipboard.
TEST_F(AutofillRequests, PasswordFillCopiesTheCodeUnlessTurnedOff)
{
    publishHousehold();
    unlockedAgo(10);
    struct Case
    {
        // A QVariant keeps the type of what is stored, which lets the rows tell the boolean false
        // from the text "false" and the number 0. nullopt removes the key.
        std::optional<QVariant> stored;
        bool copies {};
    };
    for (const Case& c :
        {Case {std::nullopt, true}, Case {true, true}, Case {false, false}, Case {u"false"_qs, true}, Case {0, true}}) {
        if (c.stored) {
            layers.shared.setValue(SharedDefaults::Keys::copyOTP, *c.stored);
        } else {
            layers.shared.remove(SharedDefaults::Keys::copyOTP);
        }
        // Written anew for each row; otherwise the code copied by the row before could pass for a
        // fresh copy, or hide that nothing was copied.
        pasteboard.otherProgramWrites(u"before"_qs);
        EXPECT_EQ(outcome(withoutInterface("password", kShop)), password("ann", "pw"));
        EXPECT_EQ(pasteboard.text(), c.copies ? u"081804"_qs : u"before"_qs)
            << c.stored.value_or(u"absent"_qs).toString().toStdString();
    }
    // An entry without a code leaves the clipboard alone.
    pasteboard.otherProgramWrites(u"before"_qs);
    // The last row left a value stored. With the key gone copying is on, so the untouched
    // clipboard below is due to the entry having no code.
    layers.shared.remove(SharedDefaults::Keys::copyOTP);
    EXPECT_EQ(outcome(withoutInterface("password", kMail)), password("bob", "pw2"));
    EXPECT_EQ(pasteboard.text(), u"before"_qs);
}

TEST_F(AutofillRequests, PasskeyWithoutInterface)
{
    publishHousehold();
    unlockedAgo(10);
    const QByteArray hash = Crypto::sha256("client data");
    // Takes the record and the credential id separately, so that a test can pair an entry with an
    // id that is not its own.
    const auto request = [&](const QString& record, const QByteArray& credentialID) {
        return QByteArray(R"({"entryPoint":"provideCredentialWithoutUserInteraction","credentialRequest":{)"
                          R"("type":"passkey","credentialIdentity":{"recordIdentifier":")")
            + record.toUtf8() + R"(","credentialID":")" + credentialID.toBase64() + R"("},"clientDataHash":")"
            + hash.toBase64() + R"("}})";
    };
    const AutofillHarness::Result signed_ = run(request(kPass, QByteArray(16, 'p')));
    ASSERT_TRUE(signed_.outcome);
    EXPECT_EQ(signed_.outcome->kind, AutofillOutcome::Kind::passkeyAssertion);
    EXPECT_EQ(signed_.outcome->relyingParty, u"pass.test"_qs);
    EXPECT_EQ(signed_.outcome->userHandle, "handle-dave");
    EXPECT_EQ(signed_.outcome->clientDataHash, hash);
    // In WebAuthn, authenticator data with neither attested credential data nor extensions is 32
    // bytes of relying party hash, 1 of flags and 4 of counter: 37.
    EXPECT_EQ(signed_.outcome->authenticatorData.size(), 37);
    // An unknown credential id: the entry's password, or nothing without one.
    EXPECT_EQ(outcome(request(kPass, QByteArray(16, 'x'))), password("dave", "pw4"));
    // This id was accepted for kPass above, so the passkey is looked up within the named record
    // and not across the whole household. The record has no password to fall back to.
    EXPECT_EQ(outcome(request(kCodeOnly, QByteArray(16, 'p'))), cancelled(100));
}

TEST_F(AutofillRequests, RegistrationNeedsES256AnywhereInTheList)
{
    publishHousehold();
    unlockedAgo(10);
    // algorithms is pasted in as JSON, so the caller writes the brackets as well.
    const auto registration = [](const char* algorithms) {
        return QByteArray(
                   R"({"entryPoint":"prepareInterfaceForPasskeyRegistration","credentialRequest":{"type":"passkey",
            "credentialIdentity":{"relyingPartyIdentifier":"new.test","userName":"eve","userHandle":"ZXZl"},
            "clientDataHash":"AAECAw==","supportedAlgorithms":)")
            + algorithms + "}}";
    };
    // The script does press save, so the cancellation comes from the list lacking -7 (ES256) and
    // not from the user.
    for (const char* refused : {"[-257]", "[]", "[-8]"}) {
        EXPECT_EQ(outcome(registration(refused), u"save"_qs), cancelled(1)) << refused;
    }
    // Refused requests must leave nothing behind; the count of three at the end relies on starting
    // from zero here.
    EXPECT_EQ(queued().size(), 0);
    // -7 stands last, alone and in the middle, so a check of the first place alone would fail.
    for (const char* accepted : {"[-8,-7]", "[-7]", "[-257,-7,-8]"}) {
        const AutofillHarness::Result result = run(registration(accepted), u"save"_qs);
        ASSERT_TRUE(result.outcome) << result.error.toStdString();
        EXPECT_EQ(result.outcome->kind, AutofillOutcome::Kind::passkeyRegistration) << accepted;
        EXPECT_EQ(result.outcome->relyingParty, u"new.test"_qs);
        EXPECT_EQ(result.outcome->credentialID.size(), 16);
    }
    // One queued passkey for each accepted request, although the three name the same site and
    // user: a later registration does not replace an earlier one.
    EXPECT_EQ(queued().size(), 3);
}

} // namespace
