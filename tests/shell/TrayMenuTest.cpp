/*
 * Tests the tray menu at two levels, and the table of main window commands. The first tests read
 * the model's rows as text, with the store locked and unlocked; the menu tests build a TrayMenu
 * over the same model, trigger its actions and check that the store changes and the menu follows.
 * One test also paints the menu in a light and a dark palette and counts pixels, since what is
 * really drawn cannot be read from the actions.
 */
#include "shell/TrayMenu.h"

#include "items/look/SystemColor.h"
#include "mainwindow/MenuCommands.h"
#include "shell/MenuBarModel.h"
#include "support/cloud/ShellFixture.h"
#include "support/items/ReadableText.h"

#include <QActionGroup>
#include <QImage>
#include <QTest>

namespace {

using K = TrayRow::Kind;

class TrayMenuTest : public ShellFixture
{
protected:
    // Flattens each row into one string, so a single comparison covers order, text and check
    // marks: a checked row for 나래 reads "나래 ✓", a separator reads "—".
    QStringList texts() const
    {
        QStringList result;
        for (const TrayRow& row : model.rows()) {
            result << (row.kind == K::separator ? QStringLiteral("—")
                                                : row.text + (row.checked ? QStringLiteral(" ✓") : QString()));
        }
        return result;
    }

    MenuBarModel model {vault, standardDefaults};
};

TEST_F(TrayMenuTest, NeverUnlockedShowsTheHeadingWithNoPeople)
{
    EXPECT_EQ(texts(),
        (QStringList {
            "자동 채우기에 쓸 사람", "—", "빠른 열기  Alt+Space", "QLT Pass 열기", "잠금 해제", "—", "종료"}));
    EXPECT_FALSE(model.rows().first().enabled) << "the heading is no command";
    // Finds the row by its kind, since its position moves with the number of people. The list
    // compared above proves that it exists; without that, this loop could pass with no such row.
    for (const TrayRow& row : model.rows()) {
        if (row.kind == TrayRow::Kind::quickOpen) {
            EXPECT_TRUE(row.enabled) << "the tray opens the panel even where the hot key cannot be taken";
        }
    }
    EXPECT_EQ(model.labelText(), QStringLiteral("QLT"));
    EXPECT_EQ(model.labelSymbol(), QStringLiteral("key"));
}

TEST_F(TrayMenuTest, PeopleAreRememberedForTheLockedMenuAndTheCurrentOneIsChecked)
{
    unlockAndLoad();
    addPerson(QStringLiteral("가람"));
    addPerson(QStringLiteral("공용"));
    addPerson(QStringLiteral("나래"));
    vault.setMe(QStringLiteral("나래"));
    EXPECT_EQ(texts(),
        (QStringList {"자동 채우기에 쓸 사람", "가람", "나래 ✓", "—", "빠른 열기  Alt+Space", "QLT Pass 열기", "잠그기",
            "—", "종료"}));
    // 공용 was added like the others but is left out here and in the menu. A locked store has no
    // people to list, so the locked menu depends on these remembered names.
    EXPECT_EQ(standardDefaults.stringListValue(QStringLiteral("peopleNames")), (QStringList {"가람", "나래"}));
    EXPECT_EQ(model.labelText(), QStringLiteral("나래"));
    EXPECT_EQ(model.labelSymbol(), QStringLiteral("key.fill"));

    vault.lock();
    EXPECT_EQ(model.people(), (QStringList {"가람", "나래"})) << "the empty list of a locked store writes nothing";
    vault.setMe(QStringLiteral("다온"));
    EXPECT_EQ(texts().mid(1, 2), (QStringList {"가람", "나래"})) << "nobody checked when me names none of them";

    // Picking a person while locked asks the owner.
    model.pickPerson(QStringLiteral("가람"));
    EXPECT_EQ(vault.me(), QStringLiteral("가람"));
    // The choice is stored at once, but the unlock ends on a later turn of the event loop, so the
    // test has to wait for it.
    QTRY_VERIFY(!vault.isLocked());
    EXPECT_EQ(auth.prompts(), 1);
}

TEST_F(TrayMenuTest, MenuFollowsTheRowsAndItsCommandsRun)
{
    unlockAndLoad();
    addPerson(QStringLiteral("가람"));
    TrayMenu menu(model);
    auto actionTexts = [&menu] {
        QStringList result;
        for (QAction* action : menu.actions()) {
            result << (action->isSeparator() ? QStringLiteral("—") : action->text());
        }
        return result;
    };
    EXPECT_EQ(actionTexts(),
        (QStringList {
            "자동 채우기에 쓸 사람", "가람", "—", "빠른 열기  Alt+Space", "QLT Pass 열기", "잠그기", "—", "종료"}));
    EXPECT_FALSE(menu.actions().at(0)->isEnabled());
    EXPECT_FALSE(menu.actions().at(1)->isChecked());

    // Positions follow the list above: 0 is the heading, 1 is 가람, 2 a separator, 5 the lock
    // command. Actions are fetched by position each time, so the test holds whether a redraw
    // updates them or makes new ones.
    menu.actions().at(1)->trigger();
    EXPECT_EQ(vault.me(), QStringLiteral("가람"));
    EXPECT_TRUE(menu.actions().at(1)->isChecked()) << "redrawn after the change";

    menu.actions().at(5)->trigger();
    EXPECT_TRUE(vault.isLocked());
    EXPECT_EQ(menu.actions().at(5)->text(), QStringLiteral("잠금 해제"));
}

// How many pixels of `rect` lie within a small distance of `ink`.
int pixelsNear(const QImage& image, const QRect& rect, const QColor& ink)
{
    int near = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor seen(image.pixel(x, y));
            // The sum of the three channel differences must stay below 40: ink (100, 100, 100)
            // against (110, 115, 90) gives 35 and counts, against (120, 110, 110) it gives 40 and
            // does not. The comparison is done before the +=, so a pixel adds 0 or 1.
            near += std::abs(seen.red() - ink.red()) + std::abs(seen.green() - ink.green())
                    + std::abs(seen.blue() - ink.blue())
                < 40;
        }
    }
    return near;
}

// One person is chosen, with a check mark; the heading is no command and reads in both palettes.
TEST_F(TrayMenuTest, OneChosenPersonWithACheckMarkAndAReadableHeadingInBothPalettes)
{
    unlockAndLoad();
    addPerson(QStringLiteral("가람"));
    addPerson(QStringLiteral("나래"));
    vault.setMe(QStringLiteral("나래"));
    for (const auto& [name, palette] : lightAndDarkPalettes()) {
        const PaletteScope scope(palette);
        TrayMenu menu(model);
        // The menu is never shown, so it gets its size here; the picture and the row rectangles
        // below depend on it.
        menu.resize(menu.sizeHint());
        QAction* heading = menu.actions().at(0);
        QAction* garam = menu.actions().at(1);
        QAction* narae = menu.actions().at(2);
        ASSERT_EQ(narae->text(), QStringLiteral("나래"));
        ASSERT_TRUE(narae->actionGroup());
        EXPECT_EQ(garam->actionGroup(), narae->actionGroup());
        EXPECT_EQ(narae->actionGroup()->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
        EXPECT_EQ(narae->actionGroup()->checkedAction(), narae);
        EXPECT_FALSE(heading->isEnabled()) << "the heading is no command";

        const QImage image = menu.grab().toImage();
        const QRect headingRect = menu.actionGeometry(heading);
        // Sampled near the right edge, away from the heading's text, so the contrast is measured
        // against the background as painted.
        const QColor back(image.pixel(headingRect.right() - 3, headingRect.center().y()));
        const QColor ink = menu.palette().color(QPalette::Disabled, QPalette::Text);
        EXPECT_GE(SystemColor::contrast(ink, back), SystemColor::kReadableContrast) << name;
        EXPECT_GT(pixelsNear(image, headingRect, ink), 10) << name << ": the heading is drawn in that colour";

        // The check mark sits in the check column of the chosen row only, in the text's colour.
        const QColor text = menu.palette().color(QPalette::Active, QPalette::Text);
        const auto checkColumn = [&](QAction* action) {
            const QRect row = menu.actionGeometry(action);
            // A square at the left end of the row, as wide as the row is high.
            return QRect(row.left(), row.top(), row.height(), row.height());
        };
        EXPECT_GT(pixelsNear(image, checkColumn(narae), text), 6) << name;
        // Exactly 0 also requires the label to begin to the right of the square; its letters have
        // the same colour and would be counted.
        EXPECT_EQ(pixelsNear(image, checkColumn(garam), text), 0) << name;
    }
    TrayMenu menu(model);
    menu.actions().at(1)->trigger();
    EXPECT_EQ(vault.me(), QStringLiteral("가람"));
    EXPECT_TRUE(menu.actions().at(1)->isChecked());
    EXPECT_FALSE(menu.actions().at(2)->isChecked()) << "one person at a time";
}

TEST(MenuCommandsTable, ShortcutsUseCtrlAndOnlyLockRunsWhileLocked)
{
    QStringList rows;
    for (const MenuCommand& command : MenuCommands::all()) {
        // The two digits are the answers for a locked and then an unlocked store: 01 runs only
        // when unlocked, 11 in both. An empty middle part is a command without a shortcut.
        rows << command.text + u'|' + command.shortcut + u'|' + (MenuCommands::isEnabled(command, true) ? u'1' : u'0')
                + (MenuCommands::isEnabled(command, false) ? u'1' : u'0');
    }
    EXPECT_EQ(rows,
        (QStringList {"이름 추가…|Ctrl+Shift+N|01", "1Password에서 가져오기…|Ctrl+Shift+I|01",
            "남는 첨부 파일 정리||01", "백업 파일로 내보내기||01", "최근 백업 가져오기||01",
            "잠그기|Ctrl+Shift+L|11"}));
}

} // namespace
