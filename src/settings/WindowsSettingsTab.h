#pragma once

#include "settings/WindowsTabModel.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"
#endif

class QGroupBox;
class QLabel;

// The settings tab "윈도우": binds WindowsTabModel. Its section is made again after every action,
// since what it shows lives in the keychain and the settings, which tell nobody of changes.
class WindowsSettingsTab final : public QWidget
{
    Q_OBJECT

public:
    explicit WindowsSettingsTab(WindowsTabModel& model, QWidget* parent = nullptr);

    // Makes the section again from what is stored now.
    void rebuild();

private:
    QWidget* setUpRows();
    QWidget* statusRows();

    WindowsTabModel& m_model;
    QGroupBox* m_section = nullptr;
    QWidget* m_rows = nullptr;
    QString m_codeText; // kept over rebuilds, like what the user typed
    // Setting up and sending rebuild the tab when they end, if it still exists.
    TaskScope m_tasks;
};
