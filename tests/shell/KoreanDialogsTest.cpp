/*
 * Checks that Qt's stock dialogs carry Korean texts once the translators are installed, and that
 * the application's own dialogs leave button order to a QDialogButtonBox. The first test needs no
 * store, while the second builds each dialog over the fixture's vault and looks through its child
 * widgets.
 */
#include "hostlaunch/PasswordDialog.h"
#include "hostlaunch/WindowSession.h"
#include "import/ImportView.h"
#include "mainwindow/NameAlert.h"
#include "mainwindow/NameAlertModel.h"
#include "support/cloud/ShellFixture.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <memory>

namespace {

TEST(QtTranslations, MessageBoxesAndFileDialogsSpeakKorean)
{
    ASSERT_TRUE(WindowSession::installQtTranslations());
    EXPECT_TRUE(WindowSession::installQtTranslations()) << "a second call keeps the one translator";

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // Qt marks a button's shortcut letter with an ampersand, so it is taken out before the
    // comparison.
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), QStringLiteral("확인"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("취소"));

    QFileDialog files;
    // With a native dialog the label looked up next could not be relied on; the option makes Qt
    // build its own widgets.
    files.setOption(QFileDialog::DontUseNativeDialog);
    auto* fileName = files.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_TRUE(fileName);
    EXPECT_FALSE(fileName->text().contains(QStringLiteral("File name"))) << fileName->text().toStdString();
}

class KoreanDialogs : public ShellFixture
{
};

// Each dialog's buttons sit in one QDialogButtonBox, which lays them out in the platform's order.
TEST_F(KoreanDialogs, EveryDialogLaysOutItsButtonsThroughAButtonBox)
{
    NameAlertModel names(vault);
    // The alert is built from the model, so the model enters its add-person state first.
    names.beginAddPerson();
    const struct
    {
        const char* name;
        // A factory rather than a finished dialog: each one is built, checked and destroyed within
        // its own pass of the loop.
        std::function<std::unique_ptr<QDialog>()> make;
    } dialogs[] = {
        {"name", [&] { return std::make_unique<NameAlert>(names); }},
        {"password",
            [] { return std::make_unique<PasswordDialog>(QStringLiteral("확인해요"), QStringLiteral("ann"), 0); }},
        {"import", [&] { return std::make_unique<ImportView>(vault); }},
    };
    for (const auto& dialog : dialogs) {
        const std::unique_ptr<QDialog> made = dialog.make();
        const QList<QDialogButtonBox*> boxes = made->findChildren<QDialogButtonBox*>();
        ASSERT_EQ(boxes.size(), 1) << dialog.name;
        for (QPushButton* button : made->findChildren<QPushButton*>()) {
            // Only the default button and "취소" must sit in the box; other push buttons may stand
            // elsewhere in the dialog.
            if (button->isDefault() || button->text() == QStringLiteral("취소")) {
                EXPECT_TRUE(boxes.first()->isAncestorOf(button)) << dialog.name << " " << button->text().toStdString();
            }
        }
    }
}

} // namespace
