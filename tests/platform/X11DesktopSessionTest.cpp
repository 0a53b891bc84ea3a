/*
 * Writes desktop entries into the applications folder of a temporary home, then checks which
 * display name a window class resolves to. TempHome comes first in the test because writeEntry
 * asks QStandardPaths for the folder on each call.
 */
#include "platform/desktop/X11DesktopSession.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

void writeEntry(const QString& file, const QByteArray& text)
{
    // The entry reaches the disk when the QFile goes out of scope, so a lookup right after this
    // helper sees the whole text.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile entry(folder + QLatin1Char('/') + file);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(text);
}

TEST(X11DesktopSession, ShownNameComesFromTheDesktopEntryOfTheWindowClass)
{
    TempHome home;
    // Mailer-Main matches StartupWMClass despite its capitals, and the Korean name wins over the
    // plain one. The Name of the action group must not replace the name of the entry.
    writeEntry(QStringLiteral("org.example.Mailer.desktop"),
        "[Desktop Entry]\nName=Mailer, the mail program\nName[ko]=메일러\nStartupWMClass=mailer-main\n"
        "[Desktop Action New]\nName=New\n");
    writeEntry(QStringLiteral("vendor-notes.desktop"), "[Desktop Entry]\nName=Notes, plain\n");
    EXPECT_EQ(X11DesktopSession::desktopEntryName(QStringLiteral("Mailer-Main")), QStringLiteral("메일러"));
    EXPECT_EQ(X11DesktopSession::desktopEntryName(QStringLiteral("Notes")), QStringLiteral("Notes, plain"))
        << "by file name after the vendor prefix; a comma stays in the name";
    // A class must equal the whole part after the dash: "otes" is just a tail of "notes", so the
    // result is empty.
    EXPECT_EQ(X11DesktopSession::desktopEntryName(QStringLiteral("otes")), QString());
}

} // namespace
