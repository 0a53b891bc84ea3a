/*
 * Drives the chooser's real widgets in the test process, over fake layers. open() dispatches a
 * parsed request into the controller, builds the chooser over it and the window over the chooser;
 * settle() turns the event loop so that a scripted owner's answer can arrive. Tests then click
 * buttons and rows and read the outcome from the extension context, where a later close or unlock
 * must not change it. The owner's answers, holds and last unlock are set before open(), because
 * showing the window may already ask for the unlock.
 */
#include "autofill/chooser/AutofillWindow.h"

#include "autofill/AutofillExtensionContext.h"
#include "autofill/AutofillFixture.h"
#include "autofill/CredentialProviderViewController.h"
#include "autofill/chooser/AutofillChooser.h"
#include "autofill/chooser/AutofillListModel.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The chooser's window binds the chooser: its pages follow the state, its buttons and rows call the
// chooser's actions.
namespace {

class AutofillWindowTest : public AutofillFixture
{
protected:
    explicit AutofillWindowTest() { publishHousehold(); }

    void open(const QByteArray& request)
    {
        // Call it once in a test: a second call would destroy the first chooser while the window
        // made over it still stands.
        AutofillRequest::parse(request).dispatch(controller);
        chooser = std::make_unique<AutofillChooser>(controller);
        window = std::make_unique<AutofillWindow>(*chooser, layers.platform);
        window->show();
    }
    // Lets the prompt of the scripted owner answer.
    void settle() const
    {
        // One turn may only queue the next step of the unlock, so several are taken; nothing here
        // waits for time to pass.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    QStringList lines() const
    {
        QStringList texts;
        for (int row = 0; row < window->listModel()->rowCount(); ++row) {
            texts << window->listModel()->line(row).text;
        }
        return texts;
    }
    // The row counts title lines too. visualRect() is in viewport coordinates, so the click goes
    // to the viewport and not to the list.
    void clickLine(int row) const
    {
        const QRect rect = window->list()->visualRect(window->listModel()->index(row));
        QTest::mouseClick(window->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Destroyed in reverse order, so the window goes before the chooser, and the controller before
    // the context it was given.
    AutofillExtensionContext context;
    CredentialProviderViewController controller {layers.platform, pasteboard, context, true};
    std::unique_ptr<AutofillChooser> chooser;
    std::unique_ptr<AutofillWindow> window;
};

TEST_F(AutofillWindowTest, UnlocksWhenShownAndFillsTheClickedRow)
{
    layers.auth.hold();
    open(R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["shop.test"]})");
    EXPECT_EQ(window->size(), QSize(420, 520));
    EXPECT_EQ(window->currentPage(), window->unlockButton()->parentWidget());
    EXPECT_FALSE(window->unlockButton()->isEnabled()); // the prompt is open
    layers.auth.release();
    settle();
    ASSERT_EQ(window->currentPage(), window->list()->parentWidget());
    // Stays attached for the searches below, and aborts the run if a model reset or change breaks
    // the item model's rules.
    QAbstractItemModelTester tester(window->listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Rows 1 and 3 are group titles. The account that has only a code is not offered in this list.
    EXPECT_EQ(
        lines(), (QStringList {u"shop.test"_qs, u"이 사이트"_qs, u"가게"_qs, u"다른 계정"_qs, u"메일"_qs, u"패스"_qs}));
    EXPECT_TRUE(window->listModel()->line(4).firstInGroup);
    EXPECT_FALSE(window->listModel()->line(4).lastInGroup); // a divider below
    EXPECT_TRUE(window->listModel()->line(5).lastInGroup);

    window->searchField()->setText(u"없는"_qs);
    EXPECT_EQ(lines(), QStringList {u"‘없는’ 없음"_qs});
    window->searchField()->setText(u"메일"_qs);
    EXPECT_EQ(lines(), (QStringList {u"검색 결과"_qs, u"메일"_qs}));
    EXPECT_FALSE(context.ended());
    // A row held down draws pressed; a title line does not take the press.
    const QRect rowRect = window->list()->visualRect(window->listModel()->index(1));
    QTest::mousePress(window->list()->viewport(), Qt::LeftButton, {}, rowRect.center());
    EXPECT_EQ(window->pressedLine(), 1);
    // Released 40 pixels below the row, so the press is dropped and no account is chosen.
    QTest::mouseRelease(
        window->list()->viewport(), Qt::LeftButton, {}, QPoint(rowRect.center().x(), rowRect.bottom() + 40));
    EXPECT_EQ(window->pressedLine(), -1);
    QTest::mousePress(window->list()->viewport(), Qt::LeftButton, {},
        window->list()->visualRect(window->listModel()->index(0)).center());
    EXPECT_EQ(window->pressedLine(), -1);
    QTest::mouseRelease(window->list()->viewport(), Qt::LeftButton, {},
        window->list()->visualRect(window->listModel()->index(0)).center());
    EXPECT_FALSE(context.ended());
    clickLine(1);
    ASSERT_TRUE(context.outcome());
    EXPECT_EQ(context.outcome()->line(), password("bob", "pw2"));
    EXPECT_EQ(context.ignoredAnswers(), 0);
}

TEST_F(AutofillWindowTest, RefusedPromptKeepsTheLockAndTheButtonAsksAgain)
{
    // One refusal for the prompt that showing opens and one for the click; the count of 2 shows
    // that nothing else asked in between.
    layers.auth.queueAnswers({DeviceOwnerAuth::Result::cancel, DeviceOwnerAuth::Result::cancel});
    open(R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":[]})");
    settle();
    EXPECT_EQ(window->currentPage(), window->unlockButton()->parentWidget());
    EXPECT_TRUE(window->unlockButton()->isEnabled());
    window->unlockButton()->click();
    settle();
    EXPECT_EQ(layers.auth.prompts(), 2);
    EXPECT_EQ(window->currentPage(), window->unlockButton()->parentWidget());
    window->cancelButton()->click();
    EXPECT_EQ(context.outcome()->line(), cancelled(1));
    window->close(); // the request has its answer already
    EXPECT_EQ(context.outcome()->line(), cancelled(1));
}

TEST_F(AutofillWindowTest, SaveButtonRegisters)
{
    // Ten seconds ago is within the fill window, so the save page comes up with no prompt, as the
    // count of 0 confirms.
    unlockedAgo(10);
    open(R"({"entryPoint":"prepareInterfaceForPasskeyRegistration","credentialRequest":{"type":"passkey",
        "credentialIdentity":{"relyingPartyIdentifier":"shop.test","userName":"ann","userHandle":"YQ=="},
        "clientDataHash":"AAEC","supportedAlgorithms":[-7]}})");
    settle();
    ASSERT_EQ(window->currentPage(), window->saveButton()->parentWidget());
    EXPECT_EQ(layers.auth.prompts(), 0);
    window->saveButton()->click();
    ASSERT_TRUE(context.outcome());
    EXPECT_EQ(context.outcome()->kind, AutofillOutcome::Kind::passkeyRegistration);
    // ann at shop.test is the published shop account, so the queued passkey is tied to it by
    // itemID.
    EXPECT_EQ(queued().at(0).itemID, Json::parseUuid(kShop));
}

TEST_F(AutofillWindowTest, ClosingTheWindowCancels)
{
    layers.auth.hold();
    open(R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["shop.test"]})");
    window->close();
    EXPECT_EQ(context.outcome()->line(), cancelled(1));
    layers.auth.release();
    settle();
    EXPECT_EQ(context.ignoredAnswers(), 0); // the unlock that ends later does not answer again
}

// Without a script the harness shows the window and waits for the user; the window goes with the run.
TEST_F(AutofillWindowTest, HarnessWaitsForTheWindow)
{
    unlockedAgo(10);
    // Becomes null when the window is deleted, which the last check uses to show that the window
    // ended with the run.
    QPointer<AutofillWindow> shown;
    AutofillHarness::Host host;
    host.showWindow = [&](AutofillChooser& chooser) {
        auto made = std::make_unique<AutofillWindow>(chooser, layers.platform);
        shown = made.get();
        made->show();
        // Runs once the event loop turns, when the window has been handed over and the harness
        // waits for the user. The window as context drops the call if the window is gone first.
        QTimer::singleShot(0, made.get(), [&] {
            ASSERT_EQ(shown->currentPage(), shown->list()->parentWidget());
            const QRect rect = shown->list()->visualRect(shown->listModel()->index(2)); // 가게
            QTest::mouseClick(shown->list()->viewport(), Qt::LeftButton, {}, rect.center());
        });
        return std::unique_ptr<QWidget>(std::move(made));
    };
    auto task = AutofillHarness::run(
        AutofillRequest::parse(R"({"entryPoint":"prepareCredentialList","serviceIdentifiers":["shop.test"]})"),
        layers.platform, pasteboard, host);
    const AutofillHarness::Result result = QCoro::waitFor(std::move(task));
    ASSERT_TRUE(result.outcome) << result.error.toStdString();
    EXPECT_EQ(result.outcome->line(), password("ann", "pw"));
    EXPECT_TRUE(shown.isNull());
}

} // namespace
