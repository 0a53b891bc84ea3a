/*
 * Runs the peer program against real windows and checks the outcome from its output, the form's
 * log or a file written in the terminal. The target window is focused before the peer starts,
 * because the peer works on whatever is in front. Lines such as "ready" or "handled 1" tell a test
 * when it may go on. Tests that must prove no key was typed finish with syncKeys() and look at the
 * keys logged before its marker.
 */
#include "DesktopFixture.h"

#include <QFile>

namespace {

// Title, username, password and binding, in the form the peer splits at "|". The binding ties the
// item to the form's application.
const QString kItem = QStringLiteral("Qlt-login|garam|Pw!1|Qlt-login");

// Every key line the form logged before the F5 that syncKeys() sent.
std::string keysBeforeMarker(const QStringList& lines)
{
    // "ready", "key 97", "key 65474" gives "key 97". Without the stop at the marker the result
    // would never be empty, as F5 itself is logged as a key.
    QStringList keys;
    for (const QString& line : lines) {
        if (line == QLatin1String("key 65474")) {
            break;
        }
        if (line.startsWith(QLatin1String("key "))) {
            keys.append(line);
        }
    }
    return keys.join(QLatin1Char(' ')).toStdString();
}

using QuickOpenDesktop = DesktopFixture;

TEST_F(QuickOpenDesktop, AltSpaceOpensThePanelOverAnXterm)
{
    start(QStringLiteral("xterm"), {});
    ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("xterm")));
    QStringList arguments {QStringLiteral("panel")};
    const QString picture = qEnvironmentVariable("QLT_QUICK_OPEN_PICTURE");
    if (!picture.isEmpty()) {
        // The option has to come before the items, since the peer looks for it only in the first
        // place after the mode.
        arguments << QStringLiteral("--screenshot") << picture;
    }
    // The trailing "|" leaves the binding empty, so these items belong to no application.
    arguments << QStringLiteral("은행|garam|pw|") << QStringLiteral("메일|narae|pw2|")
              << QStringLiteral("공유기|admin|pw3|");
    QProcess* peer = start(peerPath(), arguments);
    // The peer prints this after registering the hot key; an earlier Alt+Space could go to the
    // terminal instead.
    ASSERT_TRUE(waitForLine(peer, QStringLiteral("ready")));
    ASSERT_EQ(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+space")}), 0);
    // The prompt names XTerm, which shows that the panel knows the application it was opened over.
    EXPECT_TRUE(waitForLine(peer, QStringLiteral("shown XTerm에 입력할 계정"))) << lines(peer).join('\n').toStdString();
    if (!picture.isEmpty()) {
        // The match is on the whole line, so "not saved" does not pass.
        EXPECT_TRUE(waitForLine(peer, QStringLiteral("saved")));
    }
}

TEST_F(QuickOpenDesktop, TypesEveryCharacterIntoAnXterm)
{
    const QString file = folder.filePath(QStringLiteral("typed"));
    QProcess* xterm = start(QStringLiteral("xterm"),
        {QStringLiteral("-u8"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("cat > '%1'").arg(file)});
    ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("xterm")));
    // Mixes plain ASCII with an accented letter, a currency sign and a Hangul letter, so
    // characters missing from a plain US layout are covered too.
    const QString text = QStringLiteral("Aé!€ 1ㅎ");
    QProcess* peer = start(peerPath(), {QStringLiteral("type"), text});
    ASSERT_TRUE(waitForLine(peer, QStringLiteral("typed")));
    // The first Ctrl+D hands the line to cat without a newline, the second ends its input.
    ASSERT_EQ(
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+d"), QStringLiteral("ctrl+d")}), 0);
    // The end of cat ends the shell and then xterm, so the file is complete when it is read.
    ASSERT_TRUE(xterm->waitForFinished(kGenerousMs));
    QFile typed(file);
    ASSERT_TRUE(typed.open(QIODevice::ReadOnly));
    EXPECT_EQ(typed.readAll(), text.toUtf8());
}

TEST_F(QuickOpenDesktop, FillsAGtkFormThroughAccessibilityWithoutAKey)
{
    QProcess* form = start(QStringLiteral("/usr/bin/python3"), {formPath()});
    ASSERT_TRUE(waitForLine(form, QStringLiteral("ready")));
    ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("qlt-login")));
    QProcess* peer = start(peerPath(), {QStringLiteral("fill"), kItem});
    ASSERT_TRUE(waitForLine(peer, QStringLiteral("filled"))) << lines(peer).join('\n').toStdString();
    // The peer prints "filled" whenever its fill returns; only the form's own line proves that
    // both values arrived and the button was pressed.
    EXPECT_TRUE(waitForLine(form, QStringLiteral("clicked garam Pw!1")));
    ASSERT_NO_FATAL_FAILURE(syncKeys(form));
    EXPECT_EQ(keysBeforeMarker(lines(form)), "");
}

TEST_F(QuickOpenDesktop, FillOnLoadFillsTheFormOnceAndNeverLooksAgain)
{
    QProcess* form = start(QStringLiteral("/usr/bin/python3"), {formPath()});
    ASSERT_TRUE(waitForLine(form, QStringLiteral("ready")));
    ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("qlt-login")));
    // Five counted ticks after the fill each start another scan, and the sixth ends the run. The
    // peer's clock moves 5 seconds before each scan, so elapsed time alone would allow a second
    // look.
    QProcess* peer = start(peerPath(), {QStringLiteral("scan"), QStringLiteral("5"), kItem});
    ASSERT_TRUE(waitForLine(peer, QStringLiteral("handled 1"))) << lines(peer).join('\n').toStdString();
    // A look that came before the form's fields could be read is followed by another; none may
    // follow the fill.
    const QStringList examined = lines(peer).filter(QStringLiteral("examined"));
    // Checked first because an empty list would also pass the comparison below.
    EXPECT_FALSE(examined.isEmpty());
    // A look made after the fill would read "after 1 fills", drop out of the filtered list and
    // make the two differ.
    EXPECT_EQ(examined.filter(QStringLiteral(" after 0 fills")), examined) << lines(peer).join('\n').toStdString();
    EXPECT_TRUE(waitForLine(form, QStringLiteral("fields garam Pw!1")));
    ASSERT_NO_FATAL_FAILURE(syncKeys(form));
    EXPECT_EQ(keysBeforeMarker(lines(form)), "");
    EXPECT_TRUE(lines(form).filter(QStringLiteral("clicked")).isEmpty()) << "fill-on-load never submits";
}

TEST_F(QuickOpenDesktop, FocusKeptOnTheUsernameFieldMeansNothingIsTyped)
{
    QProcess* form = start(QStringLiteral("/usr/bin/python3"),
        {formPath(), QStringLiteral("--button-disabled"), QStringLiteral("--password-unfocusable")});
    ASSERT_TRUE(waitForLine(form, QStringLiteral("ready")));
    ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("qlt-login")));
    QProcess* peer = start(peerPath(), {QStringLiteral("scan"), QStringLiteral("2"), kItem});
    // The window must still count as handled, so the scan is known to have dealt with it before
    // the keys are checked.
    ASSERT_TRUE(waitForLine(peer, QStringLiteral("handled 1"))) << lines(peer).join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(syncKeys(form));
    EXPECT_EQ(keysBeforeMarker(lines(form)), "") << "the password would have gone into the username field";
}

// The form's fields come after the scan's first looks, as on a busy desktop: the scan's end is counted
// from the look that found them, so the fill still happens however late they come.
TEST_F(QuickOpenDesktop, FieldsThatComeAfterTheFirstLooksAreStillFilled)
{
    QProcess* form = start(QStringLiteral("/usr/bin/python3"), {formPath(), QStringLiteral("--fields-after=1500")});
    ASSERT_TRUE(waitForLine(form, QStringLiteral("ready")));
    ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("qlt-login")));
    QProcess* peer = start(peerPath(), {QStringLiteral("scan"), QStringLiteral("2"), kItem});
    // The peer counts its two ticks only once a window is filled, so a fill that never happens
    // ends at the time limit of waitForLine().
    ASSERT_TRUE(waitForLine(peer, QStringLiteral("handled 1"))) << lines(peer).join('\n').toStdString();
    EXPECT_TRUE(waitForLine(form, QStringLiteral("fields garam Pw!1")));
}

} // namespace
