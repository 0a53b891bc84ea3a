#include "shell/QLTPassApp.h"

#include "QltVersion.h"
#include "cloud/CloudAccountContainer.h"
#include "cloud/CloudProfile.h"
#include "core/Vault.h"
#include "core/sync/SyncRetry.h"
#include "fill/QuickOpen.h"
#include "fill/QuickOpenPanel.h"
#include "host/BrowserHostServer.h"
#include "hostlaunch/NativeHostManifests.h"
#include "hostlaunch/PasswordDialogPrompt.h"
#include "items/Icons.h"
#include "items/detail/ClipboardGuard.h"
#include "link/RelayHttp.h"
#include "link/UnattendedUpdates.h"
#include "link/VaultLinkStore.h"
#include "link/WindowsInbox.h"
#include "link/WindowsKeyStore.h"
#include "link/WindowsLink.h"
#include "link/WindowsMachineName.h"
#include "link/WindowsRelay.h"
#include "link/update/SelfUpdater.h"
#include "link/update/UpdateHttp.h"
#include "mainwindow/CommandCenter.h"
#include "mainwindow/MainWindow.h"
#include "platform/RealPlatform.h"
#include "platform/SystemUptime.h"
#include "platform/TaskScope.h"
#include "platform/TerminationSignals.h"
#include "platform/desktop/AtspiAxTree.h"
#include "platform/desktop/DBusSessionEvents.h"
#include "platform/desktop/SystemPasteboard.h"
#include "platform/desktop/X11DesktopSession.h"
#include "platform/desktop/XTestKeySynth.h"
#include "platform/desktop/XcbHotKey.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/ProgramLayout.h"
#include "platform/files/XdgAutostartLoginItem.h"
#include "platform/secrets/FileKeychain.h"
#include "settings/SettingsWindow.h"
#include "shared/SharedDefaults.h"
#include "shell/AutoLock.h"
#include "shell/LaunchSequence.h"
#include "shell/MenuBarModel.h"
#include "shell/ProfileWriter.h"
#include "shell/SingleInstance.h"
#include "shell/TrayMenu.h"
#include "shell/UpdateAlerts.h"
#include "shell/X11WindowRoles.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
bool applicationIsActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Only a bundle the user installed below ~/Applications updates itself; the running program checks
// what it downloads.
UpdaterEnvironment updaterEnvironment()
{
    const QString program = QCoreApplication::applicationFilePath();
    return {program, program, QDir::homePath() + QStringLiteral("/Applications"),
        PrivateFiles::runtimeFolder() + QStringLiteral("/updates"), QCoreApplication::applicationPid()};
}
} // namespace

struct QLTPassApp::Parts
{
    explicit Parts(const MainProcessLock& lock)
        : mainProcess(lock)
    { }

    const MainProcessLock& mainProcess;
    PasswordDialogPrompt prompt;
    RealPlatform real {prompt};
    // Serves the browsers' relays while this process holds the lock; gone (its socket removed) before
    // the lock is let go.
    std::unique_ptr<BrowserHostServer> browserHosts
        = BrowserHostServer::start(mainProcess, real.platform().groupFolder);
    CloudProfile profile = CloudProfile::fromSettings(real.platform().standardDefaults);
    FileKeychain valueKeys = FileKeychain::inFolder(profile.keychainFolder());
    // The local stand-in or the household server, as the settings say.
    std::unique_ptr<CloudAccountContainer> container
        = profile.makeContainer(valueKeys, real.platform().privateKeychain);
    Vault vault {real.platform(), container.get()};
    // A synchronisation cut by a lost connection starts again on its own.
    SyncRetry syncRetry {vault, real.platform().clock};
    CommandCenter commands;
    ProgramLayout layout = ProgramLayout::of(QCoreApplication::applicationFilePath());
    XdgAutostartLoginItem loginItem {QCoreApplication::applicationFilePath()};
    UpdateAlerts updateAlerts;
    UnattendedUpdatePrompts unattendedUpdates;
    NetworkUpdateHttp updateHttp {UnattendedUpdates::loopback()};
    SelfUpdater updater {real.platform().standardDefaults, updateHttp, real.platform().clock,
        UnattendedUpdates::isOn() ? static_cast<UpdatePrompts&>(unattendedUpdates) : updateAlerts, updaterEnvironment(),
        [] { QCoreApplication::quit(); }};
    VaultLinkStore linkStore {vault, real.platform()};
    WindowsKeyStore windowsKeys {real.platform().privateKeychain, real.platform().standardDefaults};
    NetworkRelayHttp relayHttp;
    WindowsRelay relay {linkStore, windowsKeys, real.platform().standardDefaults, relayHttp, real.platform().clock,
        [] { return windowsMachineName(); }};
    WindowsInbox inbox {linkStore, windowsKeys, relay};
    WindowsLink windowsLink {linkStore, windowsKeys, real.platform().privateKeychain, real.platform().standardDefaults,
        relay, inbox, real.platform().clock};
    DBusSessionEvents sessionEvents;
    AutoLock autoLock {vault, real.platform().sharedDefaults, real.platform().clock, applicationIsActive};
    MenuBarModel menuModel {vault, real.platform().standardDefaults};
    std::unique_ptr<LaunchSequence> launch;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<TrayMenu> trayMenu;
    std::unique_ptr<QSystemTrayIcon> tray;
    std::unique_ptr<SettingsWindow> settings;
    QTimer tick;
    // The quick-open panel and the fill into other applications, made with the hot key.
    SystemPasteboard pasteboard;
    ClipboardGuard clipboard {pasteboard, real.platform().sharedDefaults, real.platform().clock};
    std::unique_ptr<X11DesktopSession> desktop;
    std::unique_ptr<AtspiAxTree> accessibility;
    std::unique_ptr<XTestKeySynth> keys;
    std::unique_ptr<XcbHotKey> hotKey;
    std::unique_ptr<QuickOpen> quickOpen;
    // The shares it hands to the store to accept.
    TaskScope shares;
};

QLTPassApp::QLTPassApp(const QStringList& arguments, QObject* parent)
    : QObject(parent)
    , m_arguments(arguments)
{ }

QLTPassApp::~QLTPassApp() = default;

QLTPassApp::Start QLTPassApp::start()
{
    // First, so that a logout during the launch still ends the application cleanly.
    auto* termination = new TerminationSignals(this);
    connect(termination, &TerminationSignals::received, qApp, &QCoreApplication::quit);
    const QString socket = SingleInstance::defaultSocketPath();
    auto* instance = new SingleInstance(socket, this);
    if (!instance->listen()) {
        delete instance;
        return Start::anotherListens;
    }
    // An instance that is quitting still holds it for a moment: this one waits for it. One that
    // still runs (in another session) keeps it, and this one writes nothing.
    const GroupFolder group;
    m_mainProcess = std::make_unique<MainProcessLock>(group, std::chrono::seconds(ProfileWriter::kPatienceSeconds));
    if (!m_mainProcess->isHolding()) {
        delete instance; // later starts of this session must not be told it runs
        return m_mainProcess->couldOpen() ? Start::profileBusy : Start::profileUnguarded;
    }
    // Where a start from another session finds this one.
    m_mainProcess->setNote(ProfileWriter::noteFor(socket));
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(new X11WindowRoles(this));
    Icons::useFallbackTheme();
    d = std::make_unique<Parts>(*m_mainProcess);
    SharedDefaults::registerSharedDefaults(d->real.platform().sharedDefaults);
    Platform& platform = d->real.platform();
    d->launch = std::make_unique<LaunchSequence>(d->vault, platform.standardDefaults, platform.sharedDefaults, *this);

    connect(instance, &SingleInstance::raiseRequested, this, &QLTPassApp::openMainWindow);
    connect(instance, &SingleInstance::shareReceived, this,
        [this](const QString& url) { d->shares.start(d->vault.acceptShare(url)); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { d->launch->willTerminate(); });
    // From here on a later start waits for this process to end instead of asking it to raise.
    connect(qApp, &QCoreApplication::aboutToQuit, instance, &SingleInstance::close);
    connect(&d->sessionEvents, &SessionEvents::sleepOrScreenLock, &d->autoLock, &AutoLock::lockOnSleep);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &QLTPassApp::applicationStateChanged);

    // The scenes: the main window, the settings window (made when first asked for) and the tray item.
    d->window = std::make_unique<MainWindow>(d->vault, d->commands);
    connect(d->window.get(), &MainWindow::phaseChanged, &d->autoLock, &AutoLock::onPhaseChange);
    connect(d->window.get(), &MainWindow::settingsRequested, this, &QLTPassApp::openSettings);
    connect(d->window.get(), &MainWindow::quitRequested, qApp, &QCoreApplication::quit);
    d->trayMenu = std::make_unique<TrayMenu>(d->menuModel);
    connect(d->trayMenu.get(), &TrayMenu::openMainWindowRequested, this, &QLTPassApp::openMainWindow);
    connect(d->trayMenu.get(), &TrayMenu::quitRequested, qApp, &QCoreApplication::quit);
    d->tray = std::make_unique<QSystemTrayIcon>();
    d->tray->setContextMenu(d->trayMenu.get());
    const auto updateTray = [this] {
        d->tray->setIcon(Icons::symbol(d->menuModel.labelSymbol()));
        d->tray->setToolTip(d->menuModel.labelText());
    };
    connect(&d->menuModel, &MenuBarModel::changed, this, updateTray);
    updateTray();
    connect(d->tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            openMainWindow();
        }
    });

    const bool atLogin = LaunchSequence::launchedAtLogin(m_arguments, systemUptimeSeconds());
    d->launch->willFinishLaunching(atLogin);
    d->tray->show();
    d->window->show();
    d->launch->didFinishLaunching();
    return Start::running;
}

bool QLTPassApp::registerLoginItem()
{
    return d->loginItem.registerItem();
}

void QLTPassApp::refreshLoginItem()
{
    d->loginItem.refresh();
}

bool QLTPassApp::runsInstalled() const
{
    return d->layout.isInstalled();
}

bool QLTPassApp::hasTray() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QLTPassApp::closeMainWindowsSoon()
{
    QTimer::singleShot(300, this, [this] {
        d->window->close();
        if (d->settings) {
            d->settings->close();
        }
    });
}

void QLTPassApp::installNativeHostManifests()
{
    NativeHostManifests::install(d->layout.hostProgram());
}

void QLTPassApp::registerHotKey()
{
    Platform& platform = d->real.platform();
    d->desktop = std::make_unique<X11DesktopSession>();
    d->accessibility = std::make_unique<AtspiAxTree>();
    d->keys = std::make_unique<XTestKeySynth>();
    d->hotKey = std::make_unique<XcbHotKey>();
    d->quickOpen = std::make_unique<QuickOpen>(
        QuickOpen::Layers {d->vault, platform.sharedDefaults, platform.clock, *d->desktop, *d->accessibility, *d->keys},
        [](QuickOpen& controller) { return std::make_unique<QuickOpenPanel>(controller, nullptr); },
        [this](const QString& text) { d->clipboard.copyToClipboard(text); }, QCoreApplication::applicationPid());
    d->quickOpen->registerHotKey(*d->hotKey);
    connect(d->trayMenu.get(), &TrayMenu::quickOpenRequested, this, [this] {
        QCoro::Task<> toggling = d->quickOpen->toggle();
        Q_UNUSED(toggling)
    });
}

void QLTPassApp::startAutoLockTimer()
{
    d->tick.setInterval(30'000);
    connect(&d->tick, &QTimer::timeout, &d->autoLock, &AutoLock::tick);
    d->tick.start();
}

void QLTPassApp::scheduleUpdateChecks()
{
    // A new package updates a packaged copy.
    if (d->layout.isPackaged()) {
        return;
    }
    d->updater.scheduleUpdateChecks();
}

void QLTPassApp::startWindowsLink()
{
    d->windowsLink.startWindowsLink();
}

void QLTPassApp::openMainWindow()
{
    d->window->bringToFront();
}

void QLTPassApp::openSettings()
{
    if (!d->settings) {
        Platform& platform = d->real.platform();
        BundleInfo bundle = d->updater.bundleInfo();
        if (bundle.version.isEmpty()) {
            bundle.version = QStringLiteral(QLT_PROJECT_VERSION); // no bundle: a package or a build folder
        }
        d->settings = std::make_unique<SettingsWindow>(d->vault, platform.sharedDefaults, d->loginItem,
            SettingsLinkServices {d->windowsKeys, d->relay, d->windowsLink, platform.clock, platform.standardDefaults,
                d->updater, bundle, d->layout.isPackaged()});
    }
    d->settings->show();
    d->settings->raise();
    d->settings->activateWindow();
}

void QLTPassApp::applicationStateChanged(Qt::ApplicationState state)
{
    // The lock screen asks when its own window becomes active (MainWindow::changeEvent), not here:
    // opening the tray menu makes the application active too, and a prompt would close the menu.
    if (state == Qt::ApplicationActive) {
        d->autoLock.checkOnBecomeActive();
    } else {
        d->autoLock.noteResignActive();
    }
}
