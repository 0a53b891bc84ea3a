/*
 * Builds a private X display with its own session bus before each test and ends the processes it
 * started afterwards. SetUp() gathers the display number and the bus address into m_environment,
 * which start() copies into each new process, so a program sees only the values known when it was
 * started. The other helpers start programs through start(), which keeps them in m_processes, and
 * read their output through lines(), which keeps every complete line for later calls.
 */
#include "DesktopFixture.h"

#include "support/MissingPeer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {
const QString kBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kPython = QStringLiteral("/usr/bin/python3");
} // namespace

// The launcher lies outside PATH and so is checked as a file. Python has to load the GTK 3
// bindings, because an interpreter without them could not run the form.
bool DesktopFixture::havePeers()
{
    for (const char* tool : {"Xvfb", "xdotool", "xterm", "dbus-run-session"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return false;
        }
    }
    if (!QFileInfo::exists(kBusLauncher)) {
        return false;
    }
    QProcess gtk;
    gtk.start(kPython,
        {QStringLiteral("-c"),
            QStringLiteral("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import GLib")});
    // waitForFinished() is also false when Python could not be started, so a missing interpreter
    // counts as a missing peer.
    return gtk.waitForFinished(kGenerousMs) && gtk.exitCode() == 0;
}

void DesktopFixture::SetUp()
{
    if (!havePeers()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "the desktop tests need Xvfb, xdotool, xterm, dbus, at-spi2-core and python3-gi "
                                    "with GTK 3 (scripts/install-deps)";
    }
    ASSERT_TRUE(folder.isValid());
    m_environment = QProcessEnvironment::systemEnvironment();
    // Addresses inherited from a surrounding desktop would lead programs away from this test's own
    // buses and display, and NO_AT_BRIDGE would keep GTK off the accessibility bus.
    m_environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    m_environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    // The server picks a free display and writes its number.
    QProcess* xvfb = start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QString number;
    const QDeadlineTimer deadline(kGenerousMs);
    // Stops early when Xvfb exits, so a failed start does not use up the whole deadline. An output
    // of "99\n" becomes DISPLAY ":99".
    while (number.isEmpty() && !deadline.hasExpired() && xvfb->state() == QProcess::Running) {
        xvfb->waitForReadyRead(100);
        number = QString::fromLatin1(xvfb->readAll()).trimmed();
    }
    ASSERT_FALSE(number.isEmpty()) << "Xvfb did not start";
    m_environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);

    // The shell prints the address that dbus-run-session gave it, then becomes the launcher. The
    // bus lives as long as that command, so the launcher keeps it up for the whole test.
    QProcess* session = start(QStringLiteral("dbus-run-session"),
        {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("echo \"bus=$DBUS_SESSION_BUS_ADDRESS\"; exec %1 --launch-immediately").arg(kBusLauncher)});
    const std::optional<QString> bus = waitForLine(session, QStringLiteral("bus="), true);
    ASSERT_TRUE(bus) << "no session bus";
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->mid(4));
}

// Ends the newest process first, so programs go before the bus and the display they use. gtest
// also calls this after a SetUp() that failed or skipped. Pointers from start() are invalid
// afterwards.
void DesktopFixture::TearDown()
{
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        end(it->get());
    }
    m_processes.clear();
}

void DesktopFixture::end(QProcess* process)
{
    const qint64 group = process->processId();
    // A process that never started has id 0, and kill() with 0 would signal the test's own group.
    if (process->state() != QProcess::NotRunning && group > 0) {
        ::kill(-pid_t(group), SIGTERM);
        if (!process->waitForFinished(5000)) {
            ::kill(-pid_t(group), SIGKILL);
            process->waitForFinished(5000);
        }
    }
}

QProcess* DesktopFixture::start(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child before the program does. The child becomes a group leader, so its process
    // id is also the group id that end() signals, which reaches its children too.
    process->setChildProcessModifier([] { ::setsid(); });
    process->start(program, arguments);
    process->waitForStarted(kGenerousMs);
    // The vector owns the process; the returned pointer stays valid as the vector grows, until
    // TearDown().
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

int DesktopFixture::run(const QString& program, const QStringList& arguments)
{
    QProcess* process = start(program, arguments);
    // Also false for a program that could not be started, so -1 covers both that and a timeout.
    if (!process->waitForFinished(kGenerousMs)) {
        end(process);
        return -1;
    }
    return process->exitCode();
}

QStringList DesktopFixture::lines(QProcess* process)
{
    // Bytes are split at newlines before decoding, so a UTF-8 character cut between two reads
    // stays whole. "ab\ncd" gives the line "ab" and keeps "cd" until its newline comes.
    QByteArray& partial = m_partial[process];
    partial += process->readAllStandardOutput();
    QStringList& done = m_lines[process];
    qsizetype end = partial.indexOf('\n');
    while (end >= 0) {
        done.append(QString::fromUtf8(partial.left(end)));
        partial.remove(0, end + 1);
        end = partial.indexOf('\n');
    }
    return done;
}

std::optional<QString> DesktopFixture::waitForLine(QProcess* process, const QString& line, bool prefix)
{
    const QDeadlineTimer deadline(kGenerousMs);
    // Each call begins at the first logged line, so output that arrived before the call still
    // matches.
    qsizetype seen = 0;
    for (;;) {
        const QStringList all = lines(process);
        for (; seen < all.size(); ++seen) {
            if (prefix ? all[seen].startsWith(line) : all[seen] == line) {
                return all[seen];
            }
        }
        if (deadline.hasExpired() || (process->state() == QProcess::NotRunning && process->bytesAvailable() == 0)) {
            return std::nullopt;
        }
        // Short waits let the deadline be checked, and they update the process state without an
        // event loop.
        process->waitForReadyRead(100);
    }
}

// No window manager is started here to give focus. The first --sync waits for the window to
// appear, the second for the focus to arrive. A failed assertion returns only from this helper, so
// callers wrap it in ASSERT_NO_FATAL_FAILURE.
void DesktopFixture::focusWindow(const QString& className)
{
    ASSERT_EQ(
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--classname"), className, QStringLiteral("windowfocus"), QStringLiteral("--sync")}),
        0)
        << "no window of class " << className.toStdString();
}

void DesktopFixture::syncKeys(QProcess* form)
{
    ASSERT_EQ(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F5")}), 0);
    ASSERT_TRUE(waitForLine(form, QStringLiteral("key 65474"))) << "the form never saw F5";
}

QString DesktopFixture::peerPath() const
{
    return QStringLiteral(QLT_DESKTOP_PEER);
}

QString DesktopFixture::formPath() const
{
    return QStringLiteral(QLT_SOURCE_DIR "/tests/desktop/login_form.py");
}
