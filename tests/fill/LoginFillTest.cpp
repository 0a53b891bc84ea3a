/*
 * Runs the whole fill sequence against fakes and checks what it did, in order. The tree and the
 * keyboard write to one `journal`, so a test can see whether a value was set through accessibility
 * ("set:") or typed ("type:"), and what came before it. Each test first bends the prepared window,
 * the settings or the session, then calls `run` and compares the journal. The last test needs no
 * fixture: it checks how an application key moves between items.
 */
#include "fill/LoginFill.h"

#include "QuickOpenFixture.h"
#include "support/fakes/MemorySettingsStore.h"

namespace {

constexpr qint64 kFillPid = 77;

// A login window of `kFillPid` in front, and the fill over fakes.
class LoginFillTest : public ::testing::Test, protected CloudTasks
{
protected:
    LoginFillTest()
    {
        window = tree.addWindow(kFillPid);
        user = tree.add(window, AxRole::textField, QStringLiteral("user"));
        password = tree.add(window, AxRole::secureTextField, QStringLiteral("password"));
        button = tree.add(window, AxRole::button, QStringLiteral("button"), QStringLiteral("로그인"));
        // The target is already in front, so a sequence goes straight to the form unless a test
        // puts another application there.
        session.front = target;
    }

    // The lambda captures by reference, so `capturedTarget` and `site` are read when the sequence
    // asks for them, and a test must set them before calling this. `fill` is a local, so the task
    // has to be waited for here, before it goes out of scope.
    void run(const Item& item, bool isWeb)
    {
        LoginFill fill({tree, keys, session, clock, settings}, [&] { return std::make_pair(capturedTarget, site); });
        wait(fill.fillSequence(target, item, isWeb));
    }

    const DesktopApp target = app(kFillPid, QStringLiteral("Geary"), QStringLiteral("Geary"));
    // Initialized from `target`, which therefore has to be declared first.
    std::optional<DesktopApp> capturedTarget = target;
    std::optional<QString> site;
    // Declared before `tree` and `keys`, which hold its address, so that it is destroyed after
    // them.
    QStringList journal;
    MemoryAxTree tree {&journal};
    RecordingKeySynth keys {&journal};
    FakeDesktopSession session;
    VirtualClock clock;
    MemorySettingsStore settings;
    int window = 0;
    int user = 0;
    int password = 0;
    int button = 0;
    const Item item = login(QStringLiteral("Geary"), QStringLiteral("garam"), QStringLiteral("Pw!1"));
};

TEST_F(LoginFillTest, NativeFormThatTakesTheValuesIsFilledWithoutAKeyAndItsButtonPressed)
{
    run(item, false);
    EXPECT_EQ(
        journal, (QStringList {"focus:user", "set:user=garam", "focus:password", "set:password=Pw!1", "press:button"}));
    EXPECT_EQ(keys.keyEvents(), 0);
}

TEST_F(LoginFillTest, NativeFormWhoseButtonStaysDisabledGetsThePasswordTyped)
{
    tree.node(button).enabled = false;
    run(item, false);
    // `mid(3)` skips focusing and setting the user and focusing the password. Setting the password
    // left the button disabled, so the text is selected and typed over. The button is still
    // disabled at the end, yet the press is expected.
    EXPECT_EQ(journal.mid(3), (QStringList {"set:password=Pw!1", "key:a+command", "type:Pw!1", "press:button"}));
}

TEST_F(LoginFillTest, WebFormIsTypedAndSubmittedWithReturn)
{
    site = QStringLiteral("example.com");
    run(item, true);
    // Each field is selected in full before typing, so old text is replaced. The form has a
    // button, but Return submits it.
    EXPECT_EQ(journal,
        (QStringList {"focus:user", "key:a+command", "type:garam", "focus:password", "key:a+command", "type:Pw!1",
            "key:return"}));
}

TEST_F(LoginFillTest, PasswordOnlyFormNeverGetsTheUsername)
{
    // The user node still exists but can no longer be reached from the window, so the search finds
    // just the password and the button.
    tree.node(window).children.removeAll(user);
    run(item, false);
    EXPECT_EQ(journal, (QStringList {"focus:password", "set:password=Pw!1", "press:button"}));
}

TEST_F(LoginFillTest, AutoSubmitOffFillsButPressesNothing)
{
    settings.setValue(QStringLiteral("autoSubmit"), false);
    site = QStringLiteral("example.com");
    run(item, true);
    // With the typed password as the last entry, nothing can have been pressed after it, neither
    // Return nor the button.
    EXPECT_EQ(journal.last(), QStringLiteral("type:Pw!1"));
    EXPECT_FALSE(journal.contains(QStringLiteral("key:return")));
}

TEST_F(LoginFillTest, PasswordIsNotTypedWhenTheFocusStaysElsewhere)
{
    // The password field refuses both ways in: its value can't be set and focus stays on the user
    // field, where typing would put the password in the wrong place.
    tree.node(password).takesFocus = false;
    tree.node(password).takesValue = false;
    tree.setFocused(user);
    run(item, false);
    EXPECT_EQ(keys.keyEvents(), 0) << journal.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(journal.contains(QStringLiteral("press:button")));

    // Both runs write to the same journal, so the first run's entries must go before the exact
    // comparison.
    journal.clear();
    site = QStringLiteral("example.com");
    run(item, true);
    EXPECT_EQ(journal, (QStringList {"focus:user", "key:a+command", "type:garam", "focus:password"}))
        << "the web form stops before the password";
}

TEST_F(LoginFillTest, TargetThatNeverComesForwardGetsNothing)
{
    session.front = app(5, QStringLiteral("other"), QStringLiteral("other"));
    run(item, false);
    EXPECT_TRUE(journal.isEmpty());
    // One wait is recorded for each pass, and the sequence gives up after the last one.
    EXPECT_EQ(clock.waits().size(), size_t(LoginFill::kTargetPasses));
}

TEST_F(LoginFillTest, WithoutAFormTheUsernameTabAndPasswordAreTyped)
{
    // The window stays but has no fields, so the text goes to whatever has the focus and Tab moves
    // from username to password. With an empty username, as in the second run, the Tab is left out
    // too.
    tree.node(window).children.clear();
    run(item, false);
    EXPECT_EQ(journal, (QStringList {"type:garam", "key:tab", "type:Pw!1", "key:return"}));
    journal.clear();
    run(login(QStringLiteral("pin"), QString(), QStringLiteral("1234")), false);
    EXPECT_EQ(journal, (QStringList {"type:1234", "key:return"}));
}

// `bindingChanges` returns just the items whose `apps` differ afterwards. The first item loses
// both copies of the key and keeps "x", the second ends up empty, and the chosen one gains the
// key. Running it again on the result gives an empty list, so a repeated choice changes nothing.
TEST(LoginFillBinding, MovesTheKeyToTheChosenItemOnly)
{
    const Item a = login(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("p"), {}, {"Geary", "Geary", "x"});
    const Item b = login(QStringLiteral("b"), QStringLiteral("u"), QStringLiteral("p"), {}, {"Geary"});
    const Item chosen = login(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("p"));
    const QList<Item> changes = LoginFill::bindingChanges({a, b, chosen}, chosen, QStringLiteral("Geary"));
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[0].apps, QStringList {"x"});
    EXPECT_EQ(changes[1].apps, QStringList {});
    EXPECT_EQ(changes[2].id, chosen.id);
    EXPECT_EQ(changes[2].apps, QStringList {"Geary"});
    EXPECT_TRUE(LoginFill::bindingChanges({changes[2]}, changes[2], QStringLiteral("Geary")).isEmpty());
}

} // namespace
