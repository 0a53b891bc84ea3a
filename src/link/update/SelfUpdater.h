#pragma once

#include "link/update/BundleInfo.h"
#include "link/update/UpdateStaging.h"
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
    // The build number the server offered last time whose download was refused (an integer): not
    // offered again until the server names another.
    static inline const QString refusedBuildKey = QStringLiteral("updateRefusedBuild");
    // The maker's update signing key (Ed25519, raw, base64).
    static inline const QString defaultPublicKey = QStringLiteral("41P4+4OFkwEveFwY8BKw3FY7JTLIn7DUizu4AlxRokk=");

    static constexpr std::chrono::seconds firstDelay {5};
    static constexpr std::chrono::seconds interval {10800};
    // How long the server may take. The version request ends after 60 s whatever arrives; the
    // download ends after 120 s of silence and after 15 minutes however steadily bytes arrive.
    struct Timeouts
    {
        std::chrono::milliseconds version {std::chrono::seconds(60)};
        std::chrono::milliseconds downloadIdle {std::chrono::seconds(120)};
        std::chrono::milliseconds download {std::chrono::minutes(15)};
    };

    // The lines of the settings tab "정보" for a check that could not ask the server.
    static inline const QString insecureAddressProblem = QStringLiteral(
        "업데이트 서버 주소가 https가 아니라서 확인하지 않았어요. 설정 updateBaseURL을 https:// 주소로 바꿔 주세요.");
    static inline const QString certificateProblem
        = QStringLiteral("업데이트 서버의 인증서를 이 컴퓨터가 믿지 않아요. 그 인증서를 만든 인증 기관(CA)을 시스템 "
                         "인증서 저장소에 추가해 주세요(README 참고).");

    SelfUpdater(SettingsStore& defaults, UpdateHttp& http, Clock& clock, UpdatePrompts& prompts,
        UpdaterEnvironment environment, std::function<void()> quit);
    ~SelfUpdater() override;
    SelfUpdater(const SelfUpdater&) = delete;
    SelfUpdater& operator=(const SelfUpdater&) = delete;

    void scheduleUpdateChecks() override;
    void checkForUpdate() override;
    QString problem() const override { return m_problem; }
    void onProblemChanged(const std::function<void()>& changed) override { m_problemChanged = changed; }

    // The running bundle lies below the applications root and an update code is set.
    bool passesGate() const;
    // "updateCode" without the blanks around it (also no-break and ideographic spaces).
    QString storedUpdateCode() const;
    BundleInfo bundleInfo() const;
    QString bundlePath() const;
    // <base>/<endpoint folder>/u.php?c=<code>&f=<f>
    QUrl updateURL(const QString& f) const;
    qint64 offeredBuild() const { return m_offeredBuild; }
    // "updateRefusedBuild", 0 when none.
    qint64 refusedBuild() const;
    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }

    // One check as checkForUpdate starts it (the gate already passed); ends when it has.
    QCoro::Task<> check();

private:
    QCoro::Task<> runSchedule();
    // Downloads build `build` and makes it ready beside the bundle; tells why when it cannot.
    QCoro::Task<> download(qint64 build, BundleInfo info);
    void installUpdate(const UpdateStaging::Staged& staged);
    // Says why the download of `build` was refused, once, and keeps it from being offered again.
    void refuse(qint64 build, const QString& reason);
    QByteArray publicKey() const;
    void setProblem(const QString& problem);

    SettingsStore& m_defaults;
    UpdateHttp& m_http;
    Clock& m_clock;
    UpdatePrompts& m_prompts;
    UpdaterEnvironment m_environment;
    std::function<void()> m_quit;
    qint64 m_offeredBuild = 0;
    bool m_scheduled = false;
    Timeouts m_timeouts;
    QString m_problem;
    std::function<void()> m_problemChanged;
    // The schedule and the checks. Going, the updater stops them: the schedule's sleep wakes at once
    // and the schedule ends; a check in a request sees it once the request is over.
    TaskScope m_tasks;
};
