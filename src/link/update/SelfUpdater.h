#pragma once

#include "link/update/BundleInfo.h"
#include "link/update/Updater.h"
#include "platform/TaskScope.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class Clock;
class SettingsStore;
class UpdateHttp;
class UpdatePrompts;

// Where this process runs and where updates may go.
struct UpdaterEnvironment
{
    QString executablePath; // the running program, in its bundle or not
    QString verifierPath; // run by the install script to check a download (the running program)
    QString applicationsRoot; // only a bundle below it updates itself (~/Applications)
    QString downloadFolder; // a private folder for the downloaded zip
    qint64 processId = 0;

    friend bool operator==(const UpdaterEnvironment&, const UpdaterEnvironment&) = default;
};

// Asks the update server for the newest build, offers a newer one once per process run,
// downloads it and hands it to the install script, then ends the application.
class SelfUpdater final : public Updater
{
public:
    // Standard-defaults keys and their defaults.
    static inline const QString updateCodeKey = QStringLiteral("updateCode");
    static inline const QString baseAddressKey = QStringLiteral("updateBaseURL");
    static inline const QString defaultBaseAddress = QStringLiteral("https://relay.qltpass.kr");
    static inline const QString publicKeyKey = QStringLiteral("updatePublicKey");
    // The maker's update signing key (Ed25519, raw, base64).
    static inline const QString defaultPublicKey = QStringLiteral("41P4+4OFkwEveFwY8BKw3FY7JTLIn7DUizu4AlxRokk=");

    static constexpr std::chrono::seconds firstDelay {5};
    static constexpr std::chrono::seconds interval {10800};
    static constexpr std::chrono::seconds versionTimeout {60};
    static constexpr std::chrono::seconds downloadTimeout {120};

    SelfUpdater(SettingsStore& defaults, UpdateHttp& http, Clock& clock, UpdatePrompts& prompts,
        UpdaterEnvironment environment, std::function<void()> quit);
    ~SelfUpdater() override;
    SelfUpdater(const SelfUpdater&) = delete;
    SelfUpdater& operator=(const SelfUpdater&) = delete;

    void scheduleUpdateChecks() override;
    void checkForUpdate() override;

    // The running bundle lies below the applications root and an update code is set.
    bool passesGate() const;
    // "updateCode" without the blanks around it (also no-break and ideographic spaces).
    QString storedUpdateCode() const;
    BundleInfo bundleInfo() const;
    QString bundlePath() const;
    // <base>/<endpoint folder>/u.php?c=<code>&f=<f>
    QUrl updateURL(const QString& f) const;
    qint64 offeredBuild() const { return m_offeredBuild; }

    // One check as checkForUpdate starts it (the gate already passed); ends when it has.
    QCoro::Task<> check();

private:
    QCoro::Task<> runSchedule();
    void installUpdate(const QString& zipPath);

    SettingsStore& m_defaults;
    UpdateHttp& m_http;
    Clock& m_clock;
    UpdatePrompts& m_prompts;
    UpdaterEnvironment m_environment;
    std::function<void()> m_quit;
    qint64 m_offeredBuild = 0;
    bool m_scheduled = false;
    // The schedule and the checks. Going, the updater stops them: the schedule's sleep wakes at once
    // and the schedule ends; a check in a request sees it once the request is over.
    TaskScope m_tasks;
};
