#include "hostlaunch/WindowSession.h"
#include "import/ImportView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The texts a dialog shows: labels, buttons, fields, pickers, and the cells and headers of its
// visible lists.
QStringList visibleTexts(QWidget& dialog)
{
    QStringList texts {dialog.windowTitle()};
    const auto shown = [&dialog](const QWidget* widget) { return widget->isVisibleTo(&dialog); };
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (shown(label)) {
            texts << label->text();
        }
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (shown(button)) {
            texts << button->text();
        }
    }
    for (const QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
        if (shown(field)) {
            texts << field->placeholderText();
        }
    }
    for (const QComboBox* picker : dialog.findChildren<QComboBox*>()) {
        for (int i = 0; shown(picker) && i < picker->count(); ++i) {
            texts << picker->itemText(i);
        }
    }
    for (const QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
        const QAbstractItemModel* model = view->model();
        if (!shown(view) || !model || qobject_cast<const QComboBox*>(view->parentWidget())) {
            continue;
        }
        const auto* tree = qobject_cast<const QTreeView*>(view);
        const QModelIndex root = view->rootIndex();
        for (int column = 0; column < model->columnCount(root); ++column) {
            if (tree && tree->isColumnHidden(column)) {
                continue;
            }
            if (tree && !tree->header()->isHidden()) {
                texts << model->headerData(column, Qt::Horizontal).toString();
            }
            for (int row = 0; row < model->rowCount(root); ++row) {
                texts << model->index(row, column, root).data().toString();
            }
            if (!tree) {
                break;
            }
        }
    }
    return texts;
}

// Words of two or more Latin letters, beside what the user named (files, folders, paths) and the
// patterns of a filter.
QStringList englishWords(const QStringList& texts, const QStringList& named)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    static const QRegularExpression pattern(QStringLiteral("\\([^)]*\\)"));
    // Format names (CSV) and unit symbols (KB, MiB) are no English words.
    static const QRegularExpression unit(QStringLiteral("^([A-Z]+|[KMGTPE]iB)$"));
    QStringList found;
    for (QString text : texts) {
        if (text.startsWith(u'/') || named.contains(text)) {
            continue;
        }
        text.remove(pattern).remove(QStringLiteral("1Password"));
        for (const QRegularExpressionMatch& match : word.globalMatch(text)) {
            if (!unit.match(match.captured()).hasMatch()) {
                found << text;
                break;
            }
        }
    }
    return found;
}

// Run by the test below in a Korean session of its own (the session's language gives the dates,
// sizes and file types; the catalogues the rest).
TEST(QtTranslations, DISABLED_FileDialogsShowNoEnglishWord)
{
    WindowSession::installQtTranslations();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("사진")));
    const QStringList files {QStringLiteral("메모.txt"), QStringLiteral("가족.1pux"), QStringLiteral("가족.csv")};
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1234\n");
    }
    QStringList named = files;
    named << QStringLiteral("사진") << QDir::home().dirName() << dir.dirName();
    named << folder.path().split(u'/', Qt::SkipEmptyParts);

    const struct
    {
        const char* name;
        std::function<QFileDialog*(QWidget*)> make;
        int rows; // what the filter lets through: the folder and the exports, or everything
    } dialogs[] = {
        {"import", [](QWidget* parent) { return ImportView::makeFileDialog(parent); }, 3},
        {"파일 추가",
            [](QWidget* parent) {
                auto* dialog = new QFileDialog(parent);
                dialog->setOption(QFileDialog::DontUseNativeDialog);
                dialog->setFileMode(QFileDialog::ExistingFiles);
                return dialog;
            },
            4},
    };
    for (const auto& made : dialogs) {
        QWidget parent;
        std::unique_ptr<QFileDialog> dialog(made.make(&parent));
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(folder.path());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get())) << made.name;
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(tree) << made.name;
        // The type column fills in from the model's thread.
        const auto typed = [tree] {
            const QModelIndex root = tree->rootIndex();
            for (int row = 0; row < tree->model()->rowCount(root); ++row) {
                if (tree->model()->index(row, 2, root).data().toString().isEmpty()) {
                    return false;
                }
            }
            return tree->model()->rowCount(root) > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(typed() && tree->model()->rowCount(tree->rootIndex()) == made.rows, 10000);
        const QStringList texts = visibleTexts(*dialog);
        EXPECT_TRUE(texts.contains(QStringLiteral("폴더"))) << made.name << ": " << texts.join(u'|').toStdString();
        EXPECT_EQ(englishWords(texts, named).join(u'|').toStdString(), "") << made.name;
    }
}

// Qt's own file dialogs (its widgets, as the application opens them) over a folder with a folder, a
// text file and exports, in a Korean session: every text they show is Korean, their type column's
// "폴더" included.
TEST(QtTranslations, TheFileDialogsShowNoEnglishWordInAKoreanSession)
{
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LC_TIME", "LC_NUMERIC"}) {
        environment.insert(QString::fromLatin1(name), QStringLiteral("ko_KR.UTF-8"));
    }
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("ko"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=QtTranslations.DISABLED_FileDialogsShowNoEnglishWord")});
    ASSERT_TRUE(inner.waitForFinished(60'000));
    const QByteArray output = inner.readAll();
    EXPECT_EQ(inner.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

} // namespace
