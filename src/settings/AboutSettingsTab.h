#pragma once

#include "settings/AboutTabModel.h"

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"
#endif

#include <QWidget>

class QPushButton;

// The settings tab "정보": binds AboutTabModel.
class AboutSettingsTab final : public QWidget
{
    Q_OBJECT

public:
    explicit AboutSettingsTab(AboutTabModel& model, QWidget* parent = nullptr);
    ~AboutSettingsTab() override;

    // The item and attachment counts, after the items changed.
    void updateCounts();

private:
    // The clean-up button and the update problem line, after the model changed.
    void updateCleanup();

    AboutTabModel& m_model;
    class QLabel* m_items = nullptr;
    class QLabel* m_attachments = nullptr;
    class QLabel* m_problem = nullptr;
    QPushButton* m_cleanup = nullptr;
    // The clean-up its button starts.
    TaskScope m_tasks;
};
