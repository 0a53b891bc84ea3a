#pragma once

#include "shell/LaunchServices.h"

#include <QObject>
#include <QStringList>
#include <memory>

// The window application: the store over the real layers, the main window, the tray item and its
// menu, the settings window, auto-lock and the launch. One per process; needs a QApplication.
class QLTPassApp final : public QObject, public LaunchServices
{
    Q_OBJECT

public:
    explicit QLTPassApp(const QStringList& arguments, QObject* parent = nullptr);
    ~QLTPassApp() override;

    // Runs the launch; false when another instance already runs (it was asked to come forward).
    bool start();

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
    std::unique_ptr<Parts> d;
};
