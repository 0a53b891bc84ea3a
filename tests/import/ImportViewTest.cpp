/*
 * Tests the import sheet as a user meets it: the state of its parts, dismissal, drag and drop, and
 * the file chooser. Files are loaded through the sheet's session or through its drop zone, and the
 * import starts with a click on the button. Holding or failing the cloud save pins the sheet in
 * its importing or error state, and shown() turns the visible parts into text that is compared as
 * a whole. The last test looks into Qt's own file dialog to see which files it offers.
 */
#include "import/ImportView.h"

#include "import/ImportDropZone.h"
#include "import/ImportSummaryModel.h"
#include "support/TestFiles.h"
#include "support/cloud/ShellFixture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

namespace {

class ImportViewTest : public ShellFixture
{
protected:
    // Every test needs an unlocked vault with its items loaded, because the sheet counts new
    // entries against them.
    void SetUp() override { unlockAndLoad(); }

    QString write(const QString& path, const QByteArray& bytes)
    {
        // Creates the folder first, since the desktop folder used below need not exist in a fresh
        // temporary home.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString csv(int rows)
    {
        QByteArray bytes = kCsvHeader;
        for (int i = 0; i < rows; ++i) {
            bytes += "Site " + QByteArray::number(i) + ",,user,pw,,false,false,,\n";
        }
        // The name is fixed, so a second call in the same test overwrites the first export.
        return write(home.filePath(QStringLiteral("export.csv")), bytes);
    }

    // What the sheet shows, in one line per part.
    static QStringList shown(ImportView& sheet)
    {
        // isVisibleTo the window tells whether the part itself is hidden, even when the window is
        // not on screen.
        const auto on
            = [](const QWidget* w) { return w->isVisibleTo(w->window()) ? QStringLiteral("+") : QStringLiteral("-"); };
        const auto enabled
            = [](const QWidget* w) { return w->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"); };
        // The error text is included even while its label is hidden, so "error - " with nothing
        // after it also shows that an old message was cleared.
        return {
            "zone " + enabled(sheet.dropZone()) + " " + sheet.dropZone()->text(),
            "summary " + on(sheet.summaryView()),
            "error " + on(sheet.errorLabel()) + " " + sheet.errorLabel()->text(),
            "progress " + on(sheet.progressBar()),
            "cancel " + enabled(sheet.cancelButton()),
            "import " + enabled(sheet.importButton()) + " " + sheet.importButton()->text(),
        };
    }
};

TEST_F(ImportViewTest, StatesIdleFileErrorAndImporting)
{
    ImportView sheet(vault);
    sheet.show();
    EXPECT_EQ(sheet.size(), QSize(560, 720));
    EXPECT_EQ(shown(sheet),
        (QStringList {"zone on 여기에 끌어다 놓거나 눌러서 파일 선택", "summary -", "error - ", "progress -",
            "cancel on", "import off 0개 가져오기"}));
    EXPECT_TRUE(sheet.importButton()->isDefault());

    // A refused file is still named in the zone, but there is no summary to count, so the button
    // stays off at 0.
    sheet.session().loadImportFile(write(home.filePath("notes.txt"), kCsvHeader));
    EXPECT_EQ(shown(sheet),
        (QStringList {"zone on notes.txt", "summary -", "error + .1pux 또는 .csv 파일만 가져올 수 있어요.",
            "progress -", "cancel on", "import off 0개 가져오기"}));

    sheet.session().loadImportFile(csv(12));
    EXPECT_EQ(shown(sheet),
        (QStringList {
            "zone on export.csv", "summary +", "error - ", "progress -", "cancel on", "import on 12개 가져오기"}));
    // Checks the model's structure now and on every later change while it lives, import included.
    // Fatal mode aborts the program on a violation.
    QAbstractItemModelTester tester(sheet.summaryModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList rows;
    for (int row = 0; row < sheet.summaryModel()->rowCount(); ++row) {
        const QModelIndex index = sheet.summaryModel()->index(row, 0);
        rows << index.data().toString() + u'|' + index.data(ImportSummaryModel::ValueRole).toString();
    }
    // mid(2) skips the vault heading and the one vault row below it, leaving the kinds: their
    // heading, which has no value, and the 12 logins.
    EXPECT_EQ(rows.mid(2), (QStringList {"종류|", "로그인|12개"}));

    // While the first save is held, nothing dismisses the sheet.
    hooks.hold({QStringLiteral("garam"), CloudTestHooks::Operation::modifyRecords, {}, {}});
    sheet.importButton()->click();
    // Waits until the save has reached the hold; before that the import may not have got as far as
    // the cloud.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks.waiting() == 1; }, 20000));
    EXPECT_EQ(shown(sheet),
        (QStringList {
            "zone off export.csv", "summary +", "error - ", "progress +", "cancel off", "import off 12개 가져오기"}));
    // Escape, close and reject() are separate ways out of a dialog, and each must be refused while
    // items are being saved.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    sheet.close();
    sheet.reject();
    EXPECT_TRUE(sheet.isVisible());
    // If this file were taken, its extension would put up an error and its name would replace
    // export.csv in the zone.
    sheet.session().loadImportFile(write(home.filePath("other.txt"), "x"));
    EXPECT_EQ(sheet.dropZone()->text(), QStringLiteral("export.csv")) << "the file stays while importing";

    hooks.release();
    // The sheet closes by itself when the import succeeds; nothing here accepts it.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.isVisible(), 30000);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(vault.items().size(), 12);
    // Lets the synchronisation end so that the second sheet counts against a settled vault.
    QTRY_VERIFY_WITH_TIMEOUT(!vault.syncing(), 10000);

    // A fresh sheet over the same export offers only the tidy-up.
    ImportView again(vault);
    again.session().loadImportFile(home.filePath("export.csv"));
    EXPECT_EQ(again.importButton()->text(), QStringLiteral("이미 있는 항목 정리"));
    // With nothing new the button stays enabled, because a run still tidies the items already
    // held.
    EXPECT_TRUE(again.importButton()->isEnabled());
}

TEST_F(ImportViewTest, AFailedImportShowsItsMessageAndGivesTheButtonsBack)
{
    ImportView sheet(vault);
    sheet.show();
    sheet.session().loadImportFile(csv(2));
    hooks.injectFault(
        {QStringLiteral("garam"), CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::quotaExceeded, {}, {}});
    sheet.importButton()->click();
    // A failed import neither closes the sheet nor emits finished, so its end is seen by the
    // progress going away.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.session().progress(), 30000);
    EXPECT_EQ(shown(sheet),
        (QStringList {"zone on export.csv", "summary +", "error + 우리 집 클라우드 저장 공간이 부족해요.", "progress -",
            "cancel on", "import on 2개 가져오기"}));
    EXPECT_TRUE(sheet.isVisible());
    // Cancel works again after the failure, whereas during an import the sheet refuses to go.
    sheet.cancelButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(ImportViewTest, DropsOfLocalFilesAndTheFileChooser)
{
    ImportView sheet(vault);
    sheet.show();
    ImportDropZone* zone = sheet.dropZone();
    QMimeData mime;
    // second.csv is not written, so only the first URL can give the three entries expected below.
    mime.setUrls({QUrl::fromLocalFile(csv(3)), QUrl::fromLocalFile(home.filePath("second.csv"))});
    // Sent straight to the zone, since no real drag is running. Qt's drag events keep only a
    // pointer to the mime data, so mime has to outlive them both.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone->targeted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(zone->targeted());
    EXPECT_EQ(sheet.session().file(), home.filePath("export.csv"));
    EXPECT_EQ(sheet.importButton()->text(), QStringLiteral("3개 가져오기"));

    // A press on the zone opens the chooser; a cancel changes nothing, a choice is read.
    QTest::mouseClick(zone, Qt::LeftButton);
    // The click has already returned while the chooser is open, so the chooser must not block;
    // with exec() the test would hang in the line above.
    auto* chooser = sheet.findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    chooser->reject();
    // Carries out the pending deletion of the rejected chooser. Otherwise the next findChild could
    // return the old one instead of the one the second click opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet.session().file(), home.filePath("export.csv"));
    QTest::mouseClick(zone, Qt::LeftButton);
    chooser = sheet.findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    // Written before it is selected, because the dialog accepts existing files only.
    const QString upper = write(home.filePath("UPPER.CSV"), kCsvHeader + "A,,u,p,,false,false,,\n");
    chooser->selectFile(upper);
    // The call is virtual, so QFileDialog's own accept still runs, with its check of the selected
    // file.
    static_cast<QDialog*>(chooser)->accept(); // QFileDialog hides accept()
    EXPECT_EQ(sheet.session().file(), upper);
    EXPECT_EQ(sheet.importButton()->text(), QStringLiteral("1개 가져오기"));
}

TEST_F(ImportViewTest, TheChooserIsQtsOwnInTheDesktopFolderForExportsInAnyCase)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // This has to hold before anything is written: if the location were outside the temporary
    // home, the loop below would put files on the real desktop.
    ASSERT_TRUE(desktop.startsWith(home.path())) << "the test's home is a temporary folder";
    // "f.1pux.txt" has the right ending in the wrong place and must be left out like "e.txt".
    for (const char* name : {"a.1pux", "B.1PUX", "c.csv", "D.Csv", "e.txt", "f.1pux.txt"}) {
        write(desktop + u'/' + QString::fromUtf8(name), "x");
    }
    // Made without a parent, so the test owns the dialog and has to delete it.
    std::unique_ptr<QFileDialog> dialog(ImportView::makeFileDialog(nullptr));
    // A native dialog would not fill Qt's own widgets and file model, which the listing below
    // relies on.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList {"1Password 내보내기 (*.1pux *.csv)"});
    // Canonical paths are compared because the temporary home may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(desktop).canonicalPath());
    // With the CaseSensitive flag set, "*.1pux" would not match "B.1PUX".
    EXPECT_FALSE(dialog->filter().testFlag(QDir::CaseSensitive));

    // What Qt's dialog lists there.
    dialog->show();
    auto* files = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    const auto listed = [&] {
        QStringList names;
        const QModelIndex folder = files->index(desktop);
        for (int row = 0; row < files->rowCount(folder); ++row) {
            const QModelIndex index = files->index(row, 0, folder);
            // The file model can show files that fail the name filter as disabled rows instead of
            // hiding them, so only enabled rows count as offered.
            if (files->flags(index).testFlag(Qt::ItemIsEnabled)) {
                names << index.data().toString();
            }
        }
        // Plain string order puts capitals first, which is why B and D come before a and c.
        names.sort();
        return names;
    };
    // QFileSystemModel reads the folder in the background, so the list is polled until it is
    // complete.
    QTRY_COMPARE_WITH_TIMEOUT(listed(), (QStringList {"B.1PUX", "D.Csv", "a.1pux", "c.csv"}), 10000);
}

} // namespace
