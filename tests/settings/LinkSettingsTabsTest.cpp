/*
 * Tests the Windows and About tabs of the settings, from the rules of their models up to clicks in
 * the real widgets. The fixture joins a vault, a fake relay server and replaceable parts such as
 * the updater and the defaults. Widgets are looked up by object name, and work that ends later is
 * awaited with qWaitFor, which keeps the event loop running. The Windows test walks through
 * set-up, a failed and a successful upload, and the reset in that order, each step building on the
 * state the one before left.
 */
#include "link/WindowsKeys.h"
#include "link/update/SelfUpdater.h"
#include "platform/files/LoginItem.h"
#include "settings/AboutSettingsTab.h"
#include "settings/AboutTabModel.h"
#include "settings/KoreanDates.h"
#include "settings/SettingsWindow.h"
#include "settings/WindowsSettingsTab.h"
#include "settings/WindowsTabModel.h"
#include "support/cloud/OrphanBody.h"
#include "support/cloud/ShellFixture.h"
#include "support/fakes/FakeRelayServer.h"
#include "support/settings/LinkSettingsParts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

namespace {

// Stands in for the login item the settings window asks for: off, refusing registration, and
// reporting removal as done.
class NoLoginItem final : public LoginItem
{
public:
    bool isEnabled() const override { return false; }
    bool registerItem() override { return false; }
    bool unregisterItem() override { return true; }
};

TEST(WindowsTabRules, SetUpNeedsEightCharactersTypedTwiceAndACode)
{
    // One condition fails at a time: seven characters, a repeat that differs in its last digit, an
    // empty code, and a code of nothing but white space, with the no-break and ideographic spaces
    // counted as such. The Hangul password has eight syllables but 24 bytes in UTF-8, so the
    // length is not a count of bytes.
    const struct
    {
        const char* password;
        const char* again;
        const char* code;
        bool allowed;
    } cases[] = {
        {"12345678", "12345678", "QLT-AB12", true},
        {"1234567", "1234567", "QLT-AB12", false},
        {"12345678", "12345679", "QLT-AB12", false},
        {"12345678", "12345678", "", false},
        {"12345678", "12345678", " \t\u00A0\u3000", false},
        {"한글비밀번호좋아", "한글비밀번호좋아", "QLT-AB12", true},
        // Eight letters, each built of two code points: counted as the reader sees them.
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
            "QLT-AB12", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(WindowsTabModel::canSetUp(
                      QString::fromUtf8(test.password), QString::fromUtf8(test.again), QString::fromUtf8(test.code)),
            test.allowed)
            << test.password << " / " << test.code;
    }
}

TEST(KoreanDatesTest, RelativeTimesInKorean)
{
    // A fixed moment, so the results do not depend on when the test runs.
    const Date now = Date::fromUnix(1'800'000'000);
    EXPECT_EQ(KoreanDates::relative(now, now), QStringLiteral("지금"));
    // 310 seconds are five minutes and ten seconds; the rest is dropped.
    EXPECT_EQ(KoreanDates::relative(now.addingSeconds(-5 * 60 - 10), now), QStringLiteral("5분 전"));
    EXPECT_EQ(KoreanDates::relative(now.addingSeconds(-2 * 3600), now), QStringLiteral("2시간 전"));
    // Exactly one day reads as yesterday, and 21 days as three weeks.
    EXPECT_EQ(KoreanDates::relative(now.addingSeconds(-86400), now), QStringLiteral("어제"));
    EXPECT_EQ(KoreanDates::relative(now.addingSeconds(-21 * 86400), now), QStringLiteral("3주 전"));
}

TEST(AboutTabRules, FileSizesInDecimalUnits)
{
    EXPECT_EQ(AboutTabModel::fileSize(0), QStringLiteral("0바이트"));
    EXPECT_EQ(AboutTabModel::fileSize(999), QStringLiteral("999바이트"));
    // Units step by 1000 and gain decimals as they grow: 12.345 shows none as KB, 1.234567 one as
    // MB, and 3.456789 two as GB, rounded up to 3.46.
    EXPECT_EQ(AboutTabModel::fileSize(12'345), QStringLiteral("12KB"));
    EXPECT_EQ(AboutTabModel::fileSize(1'234'567), QStringLiteral("1.2MB"));
    EXPECT_EQ(AboutTabModel::fileSize(3'456'789'012), QStringLiteral("3.46GB"));
}

class LinkSettingsTabsTest : public ShellFixture
{
protected:
    LinkSettingsTabsTest()
    {
        links.store.setItems({Item(QStringLiteral("메일"))});
        // The handler reads status at each request, so a test can turn failure into success while
        // the server runs.
        server.setHandler([this](const FakeRelayServer::Request&) { return FakeRelayServer::Reply {status, {}}; });
    }

    // A missing widget is recorded as a failure and still returned as null, since ASSERT cannot be
    // used in a function with a return value.
    template <typename W> W* find(QWidget& root, const char* name)
    {
        W* found = root.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Hangul and wide spaces arrive through the input method, not as key clicks.
    static void type(QLineEdit* edit, const QString& text) { edit->setText(text); }

    // Must come before links, which takes the server's address when it is built.
    FakeRelayServer server;
    LinkSettingsParts links {server.baseAddress()};
    NoLoginItem loginItem;
    int status = 500;
};

TEST_F(LinkSettingsTabsTest, TheWindowsTabSetsUpShowsTheStateAndResets)
{
    SettingsWindow window(vault, sharedDefaults, loginItem, links.services());
    QWidget& tab = *window.windowsTab();
    EXPECT_EQ(find<QLabel>(tab, "windowsFooter")->text(),
        QStringLiteral("바뀔 때마다 이 비밀번호로 잠근 사본을 127.0.0.1 에 올려요. 나스에는 잠긴 파일만 있어요. 윈도우 "
                       "앱에는 처음 한 번 연결 코드와 이 비밀번호를 넣으면 돼요."));

    // These pointers serve the set-up rows alone. After the set-up the tab has no child named pw,
    // so later steps look their widgets up again.
    auto* code = find<QLineEdit>(tab, "codeText");
    auto* password = find<QLineEdit>(tab, "pw");
    auto* again = find<QLineEdit>(tab, "pw2");
    auto* setUp = find<QPushButton>(tab, "setUp");
    EXPECT_EQ(code->placeholderText(), QStringLiteral("연결 코드 (QLT-…)"));
    EXPECT_EQ(password->placeholderText(), QStringLiteral("윈도우 비밀번호 (8자 이상)"));
    EXPECT_EQ(again->placeholderText(), QStringLiteral("한 번 더"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(setUp->text(), QStringLiteral("정하기"));
    EXPECT_FALSE(setUp->isEnabled());

    // The ideographic space, the trailing space and the small letters are gone in the connection
    // code shown later, QLT-AB12.
    type(code, QStringLiteral("\u3000qlt-ab12 "));
    type(password, QStringLiteral("창문열쇠1234"));
    // Seven of the eight characters, so the repeat does not match yet.
    type(again, QStringLiteral("창문열쇠123"));
    EXPECT_FALSE(setUp->isEnabled());
    type(again, QStringLiteral("창문열쇠1234"));
    EXPECT_TRUE(setUp->isEnabled());
    QTest::mouseClick(setUp, Qt::LeftButton);
    // The set-up ends after the click has returned; the label with the code appears when it is
    // done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.findChild<QLabel*>(QStringLiteral("connectionCode")); }, 30000));
    EXPECT_EQ(find<QLabel>(tab, "connectionCode")->text(), QStringLiteral("QLT-AB12"));
    EXPECT_EQ(find<QLabel>(tab, "lastSent")->text(), QStringLiteral("아직"));
    EXPECT_EQ(tab.findChild<QLabel*>(QStringLiteral("uploadError")), nullptr);
    EXPECT_EQ(tab.findChild<QLineEdit*>(QStringLiteral("pw")), nullptr);

    // The relay answers 500: the red line tells it.
    QTest::mouseClick(find<QPushButton>(tab, "sendNow"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.findChild<QLabel*>(QStringLiteral("uploadError")); }, 20000));
    EXPECT_EQ(find<QLabel>(tab, "uploadError")->text(), QStringLiteral("올리기 실패 (500)"));
    // A failed upload leaves the time of the last one untouched.
    EXPECT_EQ(find<QLabel>(tab, "lastSent")->text(), QStringLiteral("아직"));

    status = 200;
    QTest::mouseClick(find<QPushButton>(tab, "sendNow"), Qt::LeftButton);
    // A successful upload takes the error line away and sets the time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.findChild<QLabel*>(QStringLiteral("uploadError")); }, 20000));
    EXPECT_EQ(find<QLabel>(tab, "lastSent")->text(), QStringLiteral("지금"));
    // Five minutes later (the scheduled upload of the set-up stays asleep).
    links.defaults.setValue(WindowsRelay::lastSentKey, links.clock.now().unix() - 5 * 60);
    // The time was written straight into the defaults, so the tab is rebuilt to show it.
    window.windowsTab()->rebuild();
    EXPECT_EQ(find<QLabel>(tab, "lastSent")->text(), QStringLiteral("5분 전"));

    auto* unlink = find<QPushButton>(tab, "unlink");
    EXPECT_EQ(unlink->text(), QStringLiteral("비밀번호 바꾸기"));
    QTest::mouseClick(unlink, Qt::LeftButton);
    // The reset removes the stored keys, which brings back the set-up rows checked next.
    EXPECT_FALSE(links.keys.windowsKeys());
    // The set-up rows again, the code as typed still in its field.
    EXPECT_EQ(find<QLineEdit>(tab, "codeText")->text(), QStringLiteral("\u3000qlt-ab12 "));
    EXPECT_TRUE(find<QLineEdit>(tab, "pw")->text().isEmpty());
    // The code alone is not enough: the password fields start empty again.
    EXPECT_FALSE(find<QPushButton>(tab, "setUp")->isEnabled());
}

TEST_F(LinkSettingsTabsTest, TheAboutTabStoresTheCodeChecksOnReturnCountsAndCleansUp)
{
    unlockAndLoad();
    addPerson(QStringLiteral("가람"));
    Item item(QStringLiteral("여권 사본"));
    item.vaultID = vaultKey(vault.personVaults().first());
    // The size is the number declared here, not the three bytes saved below; the tab's 1.2MB comes
    // from this number.
    const Attachment scan {QUuid::createUuid(), QStringLiteral("scan.pdf"), 1'234'567};
    item.attachments = {scan};
    vault.save(item, {{scan, QByteArray("pdf")}});
    // A trashed item with its own attachment. Both counts below stay at one, so neither it nor its
    // 99 bytes are included.
    Item trashed(QStringLiteral("버린 것"));
    trashed.trashed = true;
    trashed.attachments = {{QUuid::createUuid(), QStringLiteral("old.pdf"), 99}};
    vault.save(trashed);

    SettingsWindow window(vault, sharedDefaults, loginItem, links.services());
    window.tabs()->setCurrentIndex(5);
    QWidget& tab = *window.tabs()->currentWidget();
    EXPECT_EQ(window.tabs()->tabText(5), QStringLiteral("정보"));
    auto* code = find<QLineEdit>(tab, "updateCode");
    EXPECT_EQ(code->placeholderText(), QStringLiteral("받은 코드 입력"));
    EXPECT_TRUE(code->text().isEmpty());
    // Return asks the updater even with an empty field, so the fake counts one check here.
    QTest::keyClick(code, Qt::Key_Return); // nothing stored: the updater's gate ends it
    EXPECT_EQ(links.updater.checks, 1);
    // Typing stores the code but does not start a check; the count stays at one until Return is
    // pressed.
    QTest::keyClicks(code, QStringLiteral("QLT-XY9"));
    EXPECT_EQ(links.defaults.value(QStringLiteral("updateCode")), QVariant(QStringLiteral("QLT-XY9")));
    EXPECT_EQ(links.updater.checks, 1);
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(links.updater.checks, 2);

    EXPECT_EQ(find<QLabel>(tab, "itemCount")->text(), QStringLiteral("1개"));
    EXPECT_EQ(find<QLabel>(tab, "attachments")->text(), QStringLiteral("1개 · 1.2MB"));
    EXPECT_EQ(find<QLabel>(tab, "version")->text(), QStringLiteral("1.2 (34)"));

    auto* cleanup = find<QPushButton>(tab, "cleanup");
    EXPECT_EQ(cleanup->text(), QStringLiteral("남는 첨부 파일 정리"));
    QTest::mouseClick(cleanup, Qt::LeftButton);
    // The title passes through a running state, so the test waits for that text to go before it
    // reads the result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleanup->text() != QStringLiteral("정리 중…"); }, 20000));
    EXPECT_TRUE(cleanup->isEnabled());
    // The saved scan still belongs to an item, so there is nothing to remove.
    EXPECT_EQ(cleanup->text(), QStringLiteral("남는 첨부 파일 0개 지움"));
}

TEST_F(LinkSettingsTabsTest, TheCleanupButtonReadsWhileItRunsAndAfter)
{
    unlockAndLoad();
    AboutTabModel model(vault, links.defaults, links.updater, {});
    QStringList seen;
    // Notes title and state at each change. The list must hold exactly two entries: disabled while
    // running, then enabled with the result.
    model.onChanged([&] { seen << model.cleanupTitle() + (model.cleanupEnabled() ? "" : " (꺼짐)"); });
    EXPECT_EQ(model.cleanupTitle(), QStringLiteral("남는 첨부 파일 정리"));
    wait(model.cleanUp());
    EXPECT_EQ(seen, (QStringList {"정리 중… (꺼짐)", "남는 첨부 파일 0개 지움"}));
}

// A check that could not ask the server shows one line under the code, as it happens; a packaged
// copy never checks and shows none.
TEST_F(LinkSettingsTabsTest, TheAboutTabShowsWhyTheUpdateServerCouldNotBeAsked)
{
    unlockAndLoad();
    // Declared before the tab that refers to it, so the tab is destroyed first.
    auto model = std::make_unique<AboutTabModel>(vault, links.defaults, links.updater, BundleInfo {});
    AboutSettingsTab tab(*model);
    auto* line = find<QLabel>(tab, "updateProblem");
    EXPECT_TRUE(line->isHidden());
    // Two problems in a row show that the line follows each change and does not keep the first.
    for (const QString& problem : {SelfUpdater::insecureAddressProblem, SelfUpdater::certificateProblem}) {
        links.updater.setProblem(problem);
        EXPECT_EQ(model->updateProblem(), problem);
        EXPECT_EQ(line->text(), problem);
        EXPECT_FALSE(line->isHidden());
    }
    links.updater.setProblem({});
    EXPECT_TRUE(line->isHidden());

    // The last argument marks a packaged copy, whose model stays silent although the updater does
    // report a problem.
    AboutTabModel packaged(vault, links.defaults, links.updater, BundleInfo {}, true);
    links.updater.setProblem(SelfUpdater::certificateProblem);
    EXPECT_TRUE(packaged.updateProblem().isEmpty());
}

TEST_F(LinkSettingsTabsTest, TheAboutTabGoingWhileItsCleanUpRunsLeavesTheModelToEndIt)
{
    unlockAndLoad();
    addPerson(QStringLiteral("가람"));
    // An attachment body that no item refers to, so the clean-up has one thing to remove.
    const Attachment orphan = orphanBody(vault, vault.personVaults().first());
    // Holds the change to this one record, and must be in place before the click. The clean-up
    // then stops halfway until release is called.
    hooks.hold({{}, CloudTestHooks::Operation::modifyRecords, Json::uuidText(orphan.id), {}});
    AboutTabModel model(vault, links.defaults, links.updater, {});
    auto tab = std::make_unique<AboutSettingsTab>(model);
    QTest::mouseClick(find<QPushButton>(*tab, "cleanup"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    // The tab goes while the clean-up is known to be waiting. The model was declared outside it
    // and finishes the work by itself, counting one file removed.
    tab.reset();
    hooks.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.cleanupEnabled(); }, 20000));
    EXPECT_EQ(model.cleanupTitle(), QStringLiteral("남는 첨부 파일 1개 지움"));
}

// A new package updates a packaged copy (apt, when it came from an apt repository): no code to type,
// and the tab says why.
TEST_F(LinkSettingsTabsTest, APackagedCopyTakesNoUpdateCodeAndSaysANewPackageUpdatesIt)
{
    // What a copy offers depending on how it was installed: whether a code can be entered, how
    // many checks a submit starts, and the note shown.
    struct Case
    {
        bool packaged;
        bool codeEnabled;
        int checksAfterSubmit;
        QString note;
    };
    const Case cases[] = {
        {false, true, 1, QStringLiteral("코드가 있으면 새 버전이 나올 때 알려 줘요. 없어도 앱은 그대로 쓸 수 있어요.")},
        {true, false, 0,
            QStringLiteral(
                "패키지로 설치한 QLT Pass는 새 패키지로 업데이트해요 (apt 저장소에서 받았다면 apt가 해요). 코드는 "
                "필요 없어요.")},
    };
    for (const Case& c : cases) {
        // The updater is shared by both cases, so its count starts again for each.
        links.updater.checks = 0;
        AboutTabModel model(vault, links.defaults, links.updater, {}, c.packaged);
        EXPECT_EQ(model.updateCodeEnabled(), c.codeEnabled);
        EXPECT_EQ(model.updateNote(), c.note);
        // Submits without a code: the ordinary copy still asks the updater once, the packaged one
        // not at all.
        model.submitUpdateCode();
        EXPECT_EQ(links.updater.checks, c.checksAfterSubmit) << "packaged " << c.packaged;
    }
}

// A package has no bundle, so no build number: its version stands alone, never beside "()".
TEST(AboutTabRules, TheVersionLineShowsTheBuildOnlyWhenThereIsOne)
{
    struct Case
    {
        QString version;
        QString build;
        QString line;
    };
    // No version gives an empty line, a version without a build stands alone, and 1.2 with build
    // 34 gives "1.2 (34)".
    const Case cases[] = {
        {{}, {}, {}},
        {QStringLiteral("0.1.0"), {}, QStringLiteral("0.1.0")},
        {QStringLiteral("1.2"), QStringLiteral("34"), QStringLiteral("1.2 (34)")},
    };
    for (const Case& c : cases) {
        // The outer parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        EXPECT_EQ((BundleInfo {QStringLiteral("QLT Pass"), c.version, c.build}.versionLine()), c.line);
    }
}

} // namespace
