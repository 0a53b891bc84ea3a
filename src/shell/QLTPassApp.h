#pragma once

#include "shell/LaunchServices.h"

#include <QObject>
#include <QStringList>
#include <memory>

class MainProcessLock;

// The window application: the store over the real layers, the main window, the tray item and its
// menu, the settings window, auto-lock and the launch. One per process; needs a QApplication.
class QLTPassApp final : public QObject, public LaunchServices
{
    Q_OBJECT

public:
    explicit QLTPassApp(const QStringList& arguments, QObject* parent = nullptr);
    ~QLTPassApp() override;

    enum class Start
    {
        running,
        // Another instance of this session listens: the caller hands it the wish.
        anotherListens,
        // Another process writes this profile (ProfileWriter::busyMessage).
        profileBusy,
        // The lock file cannot be opened (ProfileWriter::unguardedMessage).
        profileUnguarded,
    };

    // Runs the launch once this process alone writes the profile: it listens for later starts of
    // this session, then takes MainProcessLock, waiting for an instance that is quitting. Anything
    // but `running` leaves the profile's files untouched.
    Start start();

private:
    bool registerLoginItem() override;
    void refreshLoginItem() override;
    bool runsInstalled() const override;
    bool hasTray() const override;
    void closeMainWindowsSoon() override;
    void installNativeHostManifests() override;
    void registerHotKey() override;
    void startAutoLockTimer() override;
    void scheduleUpdateChecks() override;
    void startWindowsLink() override;

    void openMainWindow();
    void openSettings();
    void applicationStateChanged(Qt::ApplicationState state);

    struct Parts;
    QStringList m_arguments;
    // Outlives the parts: whatever writes the profile is gone before it is let go.
    std::unique_ptr<MainProcessLock> m_mainProcess;
    std::unique_ptr<Parts> d;
};
