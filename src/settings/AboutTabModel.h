#pragma once

#include "link/update/BundleInfo.h"
#include "platform/TaskScope.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SettingsStore;
class Updater;
class ItemStore;

// The rules of the settings tab "정보": the update code, the counts, the version and the clean-up
// of attachment files no item refers to.
class AboutTabModel
{
public:
    // `packaged`: installed by the system's package manager; a new package updates it, the updater is off.
    AboutTabModel(
        ItemStore& vault, SettingsStore& standardDefaults, Updater& updater, BundleInfo bundle, bool packaged = false);
    ~AboutTabModel();
    AboutTabModel(const AboutTabModel&) = delete;
    AboutTabModel& operator=(const AboutTabModel&) = delete;

    // "updateCode" of the standard defaults as typed; typing stores it, Return checks for updates.
    QString updateCode() const;
    void setUpdateCode(const QString& code);
    void submitUpdateCode();
    // Whether a code can be typed: not in a packaged copy, which never updates itself.
    bool updateCodeEnabled() const { return !m_packaged; }
    // The note under the code: what the code does, or who updates a packaged copy.
    QString updateNote() const;
    // Why the last check could not ask the update server and what to do, or empty.
    QString updateProblem() const;

    // "12개"
    QString itemCount() const;
    // "3개 · 1.2MB": attachments of the items not in the trash and their sizes added up.
    QString attachmentSummary() const;
    // "1.2 (34)"
    QString version() const;

    QString cleanupTitle() const;
    bool cleanupEnabled() const { return !m_cleaning; }
    // Removes the files no item refers to; `changed` runs when it starts and when it ends, and
    // when updateProblem() changes.
    QCoro::Task<> cleanUp();
    void onChanged(std::function<void()> changed) { m_changed = std::move(changed); }

    // The size in decimal units as a file manager writes it: "512바이트", "12KB", "1.2MB", "1.23GB".
    static QString fileSize(qint64 bytes);

private:
    ItemStore& m_vault;
    SettingsStore& m_defaults;
    Updater& m_updater;
    BundleInfo m_bundle;
    bool m_packaged = false;
    bool m_cleaning = false;
    std::optional<int> m_cleaned;
    std::function<void()> m_changed;
    // Its token tells a clean-up that ends after the model whether it is gone.
    TaskScope m_tasks;
};
