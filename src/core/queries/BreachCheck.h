#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <memory>
#include <stop_token>

#ifndef Q_MOC_RUN
#include "shared/items/Item.h"

#include <QCoro/QCoroTask>
#endif

class HttpClient;
class SettingsStore;

// Asks the breached-password range service about passwords and keeps the ids it found. The store
// holds one; it belongs to the store's thread.
class BreachCheck final : public QObject
{
    Q_OBJECT

public:
    // Standard-defaults key of the range service's base address, and its default.
    static constexpr const char* kRangeBaseKey = "breachRangeBaseURL";
    static constexpr const char* kDefaultRangeBase = "https://api.pwnedpasswords.com";

    // `standardDefaults` (where the base address is read) must outlive the check.
    explicit BreachCheck(SettingsStore& standardDefaults, QObject* parent = nullptr);
    ~BreachCheck() override;

    // The ids the last check found, and whether one runs now.
    const QSet<QUuid>& breached() const { return m_breached; }
    bool checking() const { return m_checking; }

#ifndef Q_MOC_RUN
    // Asks about the password of every item and replaces breached() with the ids found. One check
    // at a time: a call while one runs returns at once. Never fails. After close() it publishes
    // nothing.
    QCoro::Task<> check(QList<Item> passwordItems);
#endif
    // The client range queries go through, which must outlive the check. Until one is given, the
    // check makes its own over QtNetwork.
    void setHttpClient(HttpClient& client)
    {
        m_httpClient = &client;
    }
    // The owner is going: the check waiting on the network ends now, not when the network answers,
    // and touches nothing of this object afterwards. Done when it goes, too.
    void close();

signals:
    void breachedChanged();
    void checkingChanged();

private:
    void setBreached(const QSet<QUuid>& breached);
    void setChecking(bool checking);

    SettingsStore& m_standardDefaults;
    QSet<QUuid> m_breached;
    bool m_checking = false;
    // Stopped by close(): a check under way takes its token before it first suspends.
    std::stop_source m_closing;
    HttpClient* m_httpClient = nullptr;
    std::unique_ptr<HttpClient> m_ownHttpClient;
};
