#pragma once

#include "host/common/HostNames.h"
#include "shared/JsonCoding.h"
#include "shared/browser/AutofillShared.h"

#include <QList>
#include <QString>
#include <optional>

struct Platform;

// The one request-and-reply protocol between our browser extensions and the logins the main
// application publishes. Built into the native-messaging host and the Safari handler alike; it
// works only on the app-group files, the site-icon files and the shared settings suite, and keeps
// nothing between requests. Chromium starts a new host process per message, several at once, so
// every read-change-write of shared state here is atomic across processes.
class BrowserRequestHandler
{
public:
    static constexpr int kPeekLimit = int(HostNames::kPeekLimit);
    static constexpr int kSearchLimit = 25;
    static constexpr qsizetype kIconByteLimit = HostNames::kIconByteLimit;
    static constexpr qsizetype kReplyByteLimit = HostNames::kMaxReplyLength;

    // Uses the platform's clock, shared settings suite, shared keychain, group folder and
    // device-owner authentication, which must outlive the handler.
    explicit BrowserRequestHandler(Platform& platform);

    // handleBrowserRequest: never throws; blocks while a device-owner prompt is open.
    Json::Value handle(const Json::Value& request);

    // ensureBrowserUnlocked: open fill window, else a device-owner prompt.
    bool ensureUnlocked();

    Json::Value entryDictionary(const AutofillShared::Entry& entry) const;
    Json::Value peekDictionary(const AutofillShared::Entry& entry, const QString& requestHost) const;
    // The icon file of `host` as a PNG data URL, or the empty text.
    QString faviconDataURL(const QString& host) const;

    // The site-icon folder in the app-group folder, with a trailing "/".
    static QString faviconFolder(const QString& groupFolder);
    // The file of `host`, or nothing when the host could name another file than its own.
    static std::optional<QString> faviconPath(const QString& groupFolder, const QString& host);

    static QList<AutofillShared::Entry> entriesForSite(
        const QList<AutofillShared::Entry>& entries, const QString& host);
    static QList<AutofillShared::Entry> searchEntries(
        const QList<AutofillShared::Entry>& entries, const QString& lowerCasedQuery);
    static std::optional<AutofillShared::Entry> soleAutoFillCandidate(const QList<AutofillShared::Entry>& matches);
    static void sortUsernameFirst(QList<AutofillShared::Entry>& entries);
    // Makes a reply fit `limit` bytes of JSON text where it can: rows by fitItems, a single login by
    // leaving out its icon. What still does not fit is left to the caller, which must not send it.
    static void fitReply(Json::Value& reply, qsizetype limit = kReplyByteLimit);
    // Leaves out icons from the last rows first, then rows from the end, until the reply's JSON
    // text is at most `limit` bytes.
    static void fitItems(Json::Value& reply, qsizetype limit = kReplyByteLimit);

private:
    Json::Value dispatch(const Json::Value& request);
    Json::Value peek(const Json::Value& request);
    Json::Value check(const Json::Value& request);
    Json::Value save(const Json::Value& request);
    Json::Value autoFill(const Json::Value& request);
    Json::Value list(const Json::Value& request);
    Json::Value search(const Json::Value& request);
    Json::Value get(const Json::Value& request);
    Json::Value lock();

    // Empty when this process has no group folder.
    QString groupPath() const;
    // The published entries that `keep` takes.
    QList<AutofillShared::Entry> loadEntries(const AutofillShared::EntryFilter& keep) const;
    // Those entriesForSite would give for `host` of all.
    QList<AutofillShared::Entry> loadEntriesForSite(const QString& host) const;
    // The rules of entriesForSite and searchEntries for one entry.
    static bool isFillable(const AutofillShared::Entry& entry, const AutofillShared::SiteMatcher& site);
    static bool isFound(const AutofillShared::Entry& entry, const QString& lowerCasedQuery);
    bool autoSubmit() const;

    Platform& m_platform;
};
