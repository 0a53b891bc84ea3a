/*
 * Opens the settings window on a test vault and checks what its controls show and what they store.
 * Choices go into the shared defaults, except the person, which goes to the vault and the standard
 * defaults. Controls are found by object name, which for the stored choices is also the settings
 * key. Several tests open a second window to see what was really stored, as a new window reads its
 * values afresh.
 */
#include "platform/files/LoginItem.h"
#include "settings/SettingsWindow.h"
#include "support/cloud/ShellFixture.h"
#include "support/items/ReadableText.h"
#include "support/settings/LinkSettingsParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>

namespace {

// A login item kept in memory that can be told to refuse and counts how often registration was
// tried.
class RecordingLoginItem final : public LoginItem
{
public:
    bool isEnabled() const override { return enabled; }
    bool registerItem() override
    {
        ++registrations;
        // The single = is an assignment: without a refusal it switches enabled on and yields true;
        // with one, && stops before it, so enabled keeps its value and the result is false.
        return !refuse && (enabled = true);
    }
    bool unregisterItem() override
    {
        enabled = false;
        return true;
    }
    bool enabled = false;
    bool refuse = false;
    int registrations = 0;
};

class SettingsTest : public ShellFixture
{
protected:
    // Registers -1 as the fallback for the auto-lock time, which the combo box shows as never.
    SettingsTest() { sharedDefaults.registerDefaults({{QStringLiteral("autoLockMinutes"), -1}}); }

    // Returns null after recording the failure, as ASSERT cannot be used in a function with a
    // return value.
    template <typename W> W* control(SettingsWindow& window, const QString& name)
    {
        W* found = window.findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static QStringList items(QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        return texts;
    }

    RecordingLoginItem loginItem;
    LinkSettingsParts links;
};

TEST_F(SettingsTest, TabsAndTheDefaultsOfAnEmptySuite)
{
    SettingsWindow window(vault, sharedDefaults, loginItem, links.services());
    QTabWidget* tabs = window.tabs();
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(QStringList({tabs->tabText(0), tabs->tabText(1), tabs->tabText(2), tabs->tabText(3), tabs->tabText(4),
                  tabs->tabText(5)}),
        (QStringList {"일반", "보기", "보안", "자동 채우기", "윈도우", "정보"}));
    EXPECT_EQ(window.width(), 520);

    auto* autoLock = control<QComboBox>(window, QStringLiteral("autoLockMinutes"));
    EXPECT_EQ(items(autoLock),
        (QStringList {"바로", "1분 뒤", "5분 뒤", "15분 뒤", "1시간 뒤", "4시간 뒤", "하루 뒤", "안 함"}));
    // Comes from the -1 registered by the fixture, the last row of the list.
    EXPECT_EQ(autoLock->currentText(), QStringLiteral("안 함"));
    auto* clipboard = control<QComboBox>(window, QStringLiteral("clipboardSeconds"));
    EXPECT_EQ(items(clipboard), (QStringList {"30초 뒤", "90초 뒤", "5분 뒤", "지우지 않음"}));
    EXPECT_EQ(clipboard->currentText(), QStringLiteral("90초 뒤"));
    auto* sort = control<QComboBox>(window, QStringLiteral("sortRecent"));
    EXPECT_EQ(items(sort), (QStringList {"이름순", "최근 수정순"}));
    EXPECT_EQ(sort->currentText(), QStringLiteral("이름순"));

    // Key, label and the state of the box as long as nothing has been stored for that key.
    const struct
    {
        const char* key;
        const char* label;
        bool on;
    } toggles[] = {
        {"prefillUsername", "새 로그인에 자주 쓰는 아이디 미리 채우기", true},
        {"showPasswords", "비밀번호 · 카드 번호 항상 보이기", false},
        {"siteIcons", "사이트 로고 보이기", true},
        {"unlockAtLaunch", "앱이 켜질 때 바로 열기 (이 컴퓨터의 로그인 비밀번호로 확인)", true},
        {"lockOnSleep", "화면이 잠기거나 잠자기에 들어가면 잠금", false},
        {"breachCheck", "유출된 비밀번호 확인", true},
        {"fillOnLoad", "로그인 페이지 열면 바로 채워 두기", true},
        {"autoSubmit", "채운 뒤 로그인 버튼 누르기", true},
        {"copyOTP", "채울 때 일회용 코드 복사", true},
    };
    for (const auto& t : toggles) {
        auto* box = control<QCheckBox>(window, QString::fromLatin1(t.key));
        // Stops the test before a missing box would be used.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(t.label));
        EXPECT_EQ(box->isChecked(), t.on) << t.key;
    }
}

// Footers and notes included: every label of every tab reads in both palettes.
TEST_F(SettingsTest, EveryLabelOfEveryTabReadsInBothPalettes)
{
    for (const auto& [name, palette] : lightAndDarkPalettes()) {
        // Set before the window is made and, being declared first, ended after the window is gone,
        // so the window lives in one palette throughout.
        const PaletteScope scope(palette);
        SettingsWindow window(vault, sharedDefaults, loginItem, links.services());
        for (int tab = 0; tab < window.tabs()->count(); ++tab) {
            QWidget* page = window.tabs()->widget(tab);
            EXPECT_EQ(unreadableLabels(*page), QStringList()) << name << " " << tab;
            // A page without labels would pass the check above with nothing tested.
            EXPECT_FALSE(page->findChildren<QLabel*>().isEmpty()) << name << " " << tab;
        }
    }
}

TEST_F(SettingsTest, EachChoiceIsStoredAtOnce)
{
    SettingsWindow window(vault, sharedDefaults, loginItem, links.services());
    auto* autoLock = control<QComboBox>(window, QStringLiteral("autoLockMinutes"));
    // The value each row stores, in the order of the rows: one hour is 60, one day is 1440, and
    // never is -1.
    const qint64 minutes[] = {0, 1, 5, 15, 60, 240, 1440, -1};
    for (int i = 0; i < autoLock->count(); ++i) {
        autoLock->setCurrentIndex(i);
        // Qt emits activated when a user chooses a row, not when setCurrentIndex is called, so the
        // test emits it itself.
        emit autoLock->activated(i);
        const std::optional<QVariant> stored = sharedDefaults.value(QStringLiteral("autoLockMinutes"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->toLongLong(), minutes[i]) << autoLock->itemText(i).toStdString();
    }
    auto* clipboard = control<QComboBox>(window, QStringLiteral("clipboardSeconds"));
    emit clipboard->activated(3);
    // Row 3 means never clear and is stored as 0. For the auto-lock time 0 means at once, so the
    // two settings do not share a value for never.
    EXPECT_EQ(sharedDefaults.intValue(QStringLiteral("clipboardSeconds")), 0);
    auto* sort = control<QComboBox>(window, QStringLiteral("sortRecent"));
    emit sort->activated(1);
    EXPECT_EQ(sharedDefaults.value(QStringLiteral("sortRecent")), QVariant(true));

    // click toggles the box: lockOnSleep starts off and becomes true, copyOTP starts on and
    // becomes false.
    control<QCheckBox>(window, QStringLiteral("lockOnSleep"))->click();
    EXPECT_EQ(sharedDefaults.value(QStringLiteral("lockOnSleep")), QVariant(true));
    control<QCheckBox>(window, QStringLiteral("copyOTP"))->click();
    EXPECT_EQ(sharedDefaults.value(QStringLiteral("copyOTP")), QVariant(false));

    // A value written elsewhere shows in a window made afterwards.
    sharedDefaults.setValue(QStringLiteral("autoLockMinutes"), 15);
    SettingsWindow again(vault, sharedDefaults, loginItem, links.services());
    EXPECT_EQ(control<QComboBox>(again, QStringLiteral("autoLockMinutes"))->currentText(), QStringLiteral("15분 뒤"));
}

TEST_F(SettingsTest, PersonPickerOffersThePersonVaultsAndTheFillRowFollowsMe)
{
    unlockAndLoad();
    SettingsWindow window(vault, sharedDefaults, loginItem, links.services());
    auto* summary = control<QLabel>(window, QStringLiteral("fillSummary"));
    // With no person chosen the row speaks of "mine"; after the choice below it names the person.
    EXPECT_EQ(summary->text(), QStringLiteral("내 + 공용"));

    addPerson(QStringLiteral("가람"));
    // A vault with the name of the shared one, which the picker must leave out. The people are
    // added after the window was made, so its list has to follow the vault.
    addPerson(QStringLiteral("공용"));
    addPerson(QStringLiteral("나래"));
    auto* person = control<QComboBox>(window, QStringLiteral("me"));
    EXPECT_EQ(items(person), (QStringList {"가람", "나래"}));
    // Row 1 is the second person, as the shared vault takes up no row.
    emit person->activated(1);
    EXPECT_EQ(vault.me(), QStringLiteral("나래"));
    // Stored in the standard defaults, not in the shared ones that hold the other choices.
    EXPECT_EQ(standardDefaults.stringValue(QStringLiteral("me")), QStringLiteral("나래"));
    EXPECT_EQ(summary->text(), QStringLiteral("나래 + 공용"));
}

TEST_F(SettingsTest, LoginToggleKeepsTheUsersPositionWhenRefused)
{
    // Set before the click, so the one registration the window tries is turned down.
    loginItem.refuse = true;
    SettingsWindow window(vault, sharedDefaults, loginItem, links.services());
    auto* atLogin = control<QCheckBox>(window, QStringLiteral("atLogin"));
    EXPECT_FALSE(atLogin->isChecked());
    atLogin->click();
    EXPECT_EQ(loginItem.registrations, 1);
    // The box is not switched back after the refusal, although the item is still off.
    EXPECT_TRUE(atLogin->isChecked());
    SettingsWindow again(vault, sharedDefaults, loginItem, links.services());
    EXPECT_FALSE(control<QCheckBox>(again, QStringLiteral("atLogin"))->isChecked())
        << "a new window shows the real state";
}

} // namespace
