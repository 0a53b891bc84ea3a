/*
 * Registers, refreshes and removes the autostart entry in a temporary home and compares the file
 * on disk with what the login item reports. The first test follows one item through its life and
 * has desktop-file-validate judge the text where that tool is installed. The second lets two items
 * for different programs work on the same file, to tell an entry that refresh rewrites from one it
 * must leave as it is.
 */
#include "platform/files/XdgAutostartLoginItem.h"

#include "platform/files/XdgFolders.h"
#include "support/TempHome.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

TEST(XdgAutostartLoginItem, WritesAnEntryTheDesktopValidatorAcceptsAndRemovesIt)
{
    TempHome home;
    // A path with a space, a quote and a dollar sign, the characters that need quoting in an Exec
    // line.
    XdgAutostartLoginItem item(QStringLiteral("/opt/QLT Pass/bin/qlt\"pass$"));
    EXPECT_EQ(item.filePath(), XdgFolders::configHome() + QStringLiteral("/autostart/qltpass.desktop"));
    EXPECT_TRUE(item.filePath().startsWith(home.path()));
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.registerItem());
    EXPECT_TRUE(item.isEnabled());
    QFile file(item.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Escaped twice: quoting the argument turns " into \", and the string rules of desktop entries
    // double that backslash, so the file holds qlt\\"pass\\$ inside the quotes.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/QLT Pass/bin/qlt\\\\\"pass\\\\$\" --login-item\n")) << text.toStdString();
    // The icon the package installs in the hicolor theme, as the menu entry names it.
    EXPECT_TRUE(text.contains("\nIcon=qltpass\n")) << text.toStdString();

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    }
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {item.filePath()});
    ASSERT_TRUE(validate.waitForFinished(30000));
    // The message after << is evaluated on failure alone, so on a pass the output is still unread
    // for the next check, which allows no warnings either.
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    EXPECT_TRUE(validate.readAll().trimmed().isEmpty());

    EXPECT_TRUE(item.unregisterItem());
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(item.unregisterItem()) << "removing what is not there is fine";
}

TEST(XdgAutostartLoginItem, RefreshPointsAnEnabledEntryAtThisProgramAndLeavesADisabledOneAlone)
{
    TempHome home;
    XdgAutostartLoginItem older(QStringLiteral("/home/me/qltpass/build/default/src/app/qltpass"));
    XdgAutostartLoginItem installed(QStringLiteral("/usr/bin/qltpass"));
    // Reads the file anew on each call; a file that cannot be opened gives empty bytes.
    const auto text = [&] {
        QFile file(installed.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // Refresh with no entry on disk counts as success and must not create one.
    EXPECT_TRUE(installed.refresh());
    EXPECT_FALSE(QFile::exists(installed.filePath())) << "off stays off";

    ASSERT_TRUE(older.registerItem());
    EXPECT_TRUE(installed.refresh());
    EXPECT_EQ(text(), installed.entry());
    EXPECT_TRUE(text().contains("\nExec=\"/usr/bin/qltpass\" --login-item\n"));

    QFile file(installed.filePath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    // Closing flushes the appended line before text() reads the file through another handle.
    file.close();
    const QByteArray hidden = text();
    // The older item has another program path, so a rewrite would change the Exec line and show up
    // in the comparison.
    EXPECT_TRUE(older.refresh());
    EXPECT_EQ(text(), hidden) << "a desktop that turned it off keeps it off";
}

} // namespace
