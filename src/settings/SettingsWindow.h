#pragma once

#include "link/update/BundleInfo.h"
#include "settings/SettingsModel.h"

#include <QWidget>
#include <memory>

class AboutSettingsTab;
class AboutTabModel;
class Clock;
class LoginItem;
class Updater;
class WindowsKeyStore;
class WindowsLink;
class WindowsRelay;
class WindowsSettingsTab;
class WindowsTabModel;
class QComboBox;
class QTabWidget;
class QFormLayout;
class SettingsStore;
class ItemStore;

// What the tabs "윈도우" and "정보" work with: the Windows link, the updater and the bundle.
struct SettingsLinkServices
{
    WindowsKeyStore& keys;
    WindowsRelay& relay;
    WindowsLink& link;
    Clock& clock;
    SettingsStore& standardDefaults;
    Updater& updater;
    BundleInfo bundle;
    // Installed by the system's package manager, which updates it.
    bool packaged = false;
};

// The settings window: the general, display, security, autofill, Windows and About tabs. Each
// control of the first four writes the shared settings suite the moment it changes.
class SettingsWindow final : public QWidget
{
    Q_OBJECT

public:
    SettingsWindow(ItemStore& vault, SettingsStore& sharedDefaults, LoginItem& loginItem, SettingsLinkServices link,
        QWidget* parent = nullptr);
    ~SettingsWindow() override;

    QTabWidget* tabs() const { return m_tabs; }
    WindowsSettingsTab* windowsTab() const { return m_windowsTab; }

private:
    QWidget* generalTab();
    QWidget* displayTab();
    QWidget* securityTab();
    QWidget* autofillTab();
    void addToggle(QFormLayout* form, const SettingsModel::Toggle& toggle);
    void addPicker(QFormLayout* form, const SettingsModel::Picker& picker);
    void updatePeople();

    ItemStore& m_vault;
    SettingsStore& m_settings;
    LoginItem& m_loginItem;
    QTabWidget* m_tabs = nullptr;
    QComboBox* m_person = nullptr;
    class QLabel* m_fillSummary = nullptr;
    std::unique_ptr<WindowsTabModel> m_windowsModel;
    std::unique_ptr<AboutTabModel> m_aboutModel;
    WindowsSettingsTab* m_windowsTab = nullptr;
    AboutSettingsTab* m_aboutTab = nullptr;
};
