#pragma once

#include "shell/SettingsModel.h"

#include <QWidget>

class LoginItem;
class QComboBox;
class QTabWidget;
class QFormLayout;
class SettingsStore;
class Vault;

// The settings window: the general, display, security and autofill tabs. Each control writes the
// shared settings suite the moment it changes.
class SettingsWindow final : public QWidget
{
    Q_OBJECT

public:
    SettingsWindow(Vault& vault, SettingsStore& sharedDefaults, LoginItem& loginItem, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }

private:
    QWidget* generalTab();
    QWidget* displayTab();
    QWidget* securityTab();
    QWidget* autofillTab();
    void addToggle(QFormLayout* form, const SettingsModel::Toggle& toggle);
    void addPicker(QFormLayout* form, const SettingsModel::Picker& picker);
    void updatePeople();

    Vault& m_vault;
    SettingsStore& m_settings;
    LoginItem& m_loginItem;
    QTabWidget* m_tabs = nullptr;
    QComboBox* m_person = nullptr;
    class QLabel* m_fillSummary = nullptr;
};
