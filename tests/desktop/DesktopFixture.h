#pragma once

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

// A desktop of its own for each test: an Xvfb display (a free number, chosen by the server), a
// session bus and the accessibility bus, and whatever programs the test starts on them. Every
// process runs in a process group of its own and the group is ended when the test ends.
class DesktopFixture : public ::testing::Test
{
protected:
    static constexpr int kGenerousMs = 20000;

    void SetUp() override;
    void TearDown() override;

    // Starts a program on the display; its output is read with waitForLine().
    QProcess* start(const QString& program, const QStringList& arguments);
    // Runs a program to its end (at most kGenerousMs) and returns its exit code.
    int run(const QString& program, const QStringList& arguments);
    // Polls the output of `process` until a line equal to `line` (or starting with it when
    // `prefix`) arrives; returns the line, or nothing when the time runs out.
    std::optional<QString> waitForLine(QProcess* process, const QString& line, bool prefix = false);
    // Every line the process wrote so far.
    QStringList lines(QProcess* process);
    // Focuses the first visible window of a window class name (as xdotool --classname matches it).
    void focusWindow(const QString& className);
    // Sends F5 to the focused window and waits until `form` logs it: every key event sent before
    // has reached the form by then.
    void syncKeys(QProcess* form);

    // What every program started here sees; `setEnvironmentValue` adds to it for later starts.
    const QProcessEnvironment& environment() const { return m_environment; }
    void setEnvironmentValue(const QString& name, const QString& value) { m_environment.insert(name, value); }

    QString peerPath() const;
    QString formPath() const;
    QTemporaryDir folder;

private:
    bool havePeers();
    void end(QProcess* process);

    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QHash<QProcess*, QStringList> m_lines;
    QHash<QProcess*, QByteArray> m_partial;
};
