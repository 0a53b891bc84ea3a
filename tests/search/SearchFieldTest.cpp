/*
 * Checks the rules that decide when text moves between the window and the search field, first as
 * plain functions and then in a real field. The fixture shows the field beside a second line edit,
 * so tests can start and end editing by moving the focus.
 */
#include "search/SearchField.h"

#include "search/SearchFocus.h"
#include "search/SearchText.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

TEST(SearchText, TheWindowsTextNeverOverwritesWhatIsBeingEdited)
{
    // The arguments are whether the field is being edited, the text it shows and the text of the
    // window. No value means there is nothing to change.
    EXPECT_EQ(SearchText::toShow(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(SearchText::toShow(true, QStringLiteral("a"), QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(SearchText::toShow(false, QStringLiteral("b"), QStringLiteral("b")), std::nullopt);
    // The other direction: the field's text is written when it differs from the window's.
    EXPECT_EQ(SearchText::toWrite(QStringLiteral("ab"), QStringLiteral("a")), QStringLiteral("ab"));
    EXPECT_EQ(SearchText::toWrite(QStringLiteral("a"), QStringLiteral("a")), std::nullopt);
}

// The field in a window beside another field that can take the focus.
class SearchFieldWidget : public ::testing::Test
{
protected:
    SearchFieldWidget()
    {
        auto* layout = new QVBoxLayout(&window);
        field = new SearchField(QStringLiteral("검색"), focus, &window);
        other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // hasFocus is true just in an active window, so the tests need this wait. A constructor
        // cannot use ASSERT, hence EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Declared before the window, so it is destroyed after the window has deleted the field that
    // was given a reference to it.
    SearchFocus focus;
    QWidget window;
    SearchField* field = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(SearchFieldWidget, EveryKeystrokeIsReportedAndEscEmptiesTheFieldWithoutReachingTheWindow)
{
    EXPECT_EQ(field->placeholderText(), QStringLiteral("검색"));
    QSignalSpy typed(field, &SearchField::typed);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    ASSERT_EQ(typed.count(), 3);
    EXPECT_EQ(typed.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(typed.at(2).at(0).toString(), QStringLiteral("abc"));
    EXPECT_EQ(field->boundText(), QStringLiteral("abc"));

    // Esc reports the empty text as a fourth change; a second Esc changes nothing and reports
    // nothing.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(field->boundText(), QString());
    ASSERT_EQ(typed.count(), 4);
    EXPECT_EQ(typed.at(3).at(0).toString(), QString());

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString()) << "Esc on an empty field leaves it empty";
    EXPECT_EQ(typed.count(), 4);
}

TEST_F(SearchFieldWidget, TheWindowsTextWaitsUntilEditingEnds)
{
    other->setFocus();
    field->setBoundText(QStringLiteral("first"));
    EXPECT_EQ(field->text(), QStringLiteral("first"));

    field->setFocus();
    // setFocus without a reason does not select the text, so the key is added at the end of
    // "first".
    QTest::keyClicks(field, QStringLiteral("!"));
    field->setBoundText(QStringLiteral("from the window"));
    EXPECT_EQ(field->text(), QStringLiteral("first!")) << "what the user typed stays while editing";

    // Losing the focus ends the edit, and the text held back meanwhile replaces "first!".
    other->setFocus();
    EXPECT_EQ(field->text(), QStringLiteral("from the window"));
}

TEST_F(SearchFieldWidget, TheFocusSignalPutsTheFocusIntoAShownFieldOnly)
{
    other->setFocus();
    focus.post();
    EXPECT_TRUE(field->hasFocus());

    other->setFocus();
    field->hide();
    focus.post();
    EXPECT_TRUE(other->hasFocus()) << "a field not shown takes nothing";
    // Deleting a child takes it out of its parent, so the window does not delete it again.
    delete field;
    focus.post(); // a field that is gone does nothing
}

} // namespace
