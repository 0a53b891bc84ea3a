#pragma once

#include "platform/desktop/DesktopApp.h"
#include "shared/items/Item.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Which login belongs to the application or site the user is in front of.
class LoginMatcher
{
public:
    LoginMatcher(std::optional<DesktopApp> target, std::optional<QString> site);

    // "web:" and the site, else the application's identity, else none.
    std::optional<QString> appKey() const;
    bool matchesApp(const Item& item) const;
    // The one login of `items` (this machine's, in store order) that belongs here, or none.
    // `typedUsername` is asked only when the rules need what the user typed into the form.
    std::optional<Item> bestMatch(
        const QList<Item>& items, const std::function<std::optional<QString>()>& typedUsername) const;

    // The host of a stored address: "https://" assumed, lower-cased, one leading "www." dropped.
    static QString urlHost(const QString& url);
    // Equal, or one a subdomain of the other.
    static bool hostMatchesSite(const QString& host, const QString& site);
    // The service domain of a desktop application known to belong to a web service.
    static std::optional<QString> appDomain(const QString& identity);
    // The application's name as logins are titled: without "톡", lower-cased.
    static QString nameWord(const std::optional<DesktopApp>& target);

private:
    std::optional<DesktopApp> m_target;
    std::optional<QString> m_site;
};
