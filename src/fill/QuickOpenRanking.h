#pragma once

#include "platform/desktop/DesktopApp.h"
#include "shared/items/Item.h"

#include <QList>
#include <QString>
#include <optional>

// The rows of the quick-open panel: with a search, the store's order of the matches; without one,
// the logins of the application or site in front first.
class QuickOpenRanking
{
public:
    static constexpr int kMaxRows = 30;

    QuickOpenRanking(std::optional<DesktopApp> target, std::optional<QString> site, std::optional<QString> appKey);

    QList<Item> results(const QList<Item>& myItems, const QString& search) const;
    // 0 (bound here) to 4 (unrelated and without a username).
    int relevanceRank(const Item& item, const QString& word) const;
    // The site's first label, else the application's name without "톡"; lower-cased.
    QString rankingWord() const;

private:
    std::optional<DesktopApp> m_target;
    std::optional<QString> m_site;
    QString m_appKey;
};
