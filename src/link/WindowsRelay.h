#pragma once

#include "link/RelayHttp.h"
#include "platform/Date.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class Clock;
class LinkStore;
class SettingsStore;
class WindowsKeyStore;

// The outcome of one attachment download for the inbox.
struct WindowsFileResult
{
    enum class Outcome
    {
        received, // with the opened bytes
        gone, // the relay has nothing usable under that id
        failed, // try again later
    };
    Outcome outcome = Outcome::failed;
    QByteArray bytes;

    friend bool operator==(const WindowsFileResult&, const WindowsFileResult&) = default;
};

// Every request to the relay, the sealed snapshot and attachment uploads, attachment downloads,
// and the state the settings tab shows: when the last snapshot went up and why the last one failed.
class WindowsRelay
{
public:
    // Standard-defaults keys.
    static inline const QString baseAddressKey = QStringLiteral("windowsRelayBaseURL");
    static inline const QString defaultBaseAddress = QStringLiteral("https://relay.qltpass.kr");
    static inline const QString lastSentKey = QStringLiteral("winLastSent");
    static inline const QString doneFilesKey = QStringLiteral("winFiles");
    static inline const QString endpointPath = QStringLiteral("/qltpass/w.php");
    // Attachments of this size or more are not sent.
    static constexpr qint64 fileSizeLimit = 25'000'000;
    static constexpr std::chrono::seconds fileTimeout {120};

    // `machineName` gives the snapshot's "from"; an empty answer sends "Mac".
    WindowsRelay(LinkStore& store, const WindowsKeyStore& keys, SettingsStore& defaults, RelayHttp& http, Clock& clock,
        std::function<QString()> machineName);

    // The endpoint with "c" = the connection code, "f" = the operation, then `further` in order.
    QUrl relayUrl(const QString& operation, const QList<QPair<QString, QString>>& further = {}) const;
    RelayRequest relayRequest(const QString& operation, const QList<QPair<QString, QString>>& further = {}) const;
    // Sends a request; throws HttpException when no answer arrived.
    QCoro::Task<HttpResponse> send(RelayRequest request);

    static QJsonObject snapshotItem(const Item& item);
    QJsonObject snapshot(Date now) const;

    // Never throw; report through lastWindowsUpload() and windowsUploadError().
    QCoro::Task<> uploadSnapshot();
    QCoro::Task<> uploadFiles();
    QCoro::Task<WindowsFileResult> downloadWindowsFile(QString fileID);

    std::optional<Date> lastWindowsUpload() const;
    const std::optional<QString>& windowsUploadError() const { return m_uploadError; }
    bool uploadingWindowsFiles() const { return m_uploadingFiles; }

private:
    LinkStore& m_store;
    const WindowsKeyStore& m_keys;
    SettingsStore& m_defaults;
    RelayHttp& m_http;
    Clock& m_clock;
    std::function<QString()> m_machineName;
    std::optional<QString> m_uploadError;
    bool m_uploadingFiles = false;
};

// Upper-case UUID text without braces, as the companion reads ids.
QString windowsIdText(const QUuid& id);
