#pragma once

#include "shared/items/Item.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The rules of the security report and the breach check, apart from the store.
namespace SecurityReport {

struct Report
{
    QList<Item> weak; // strength below 3
    QList<Item> reused; // a password that another of the items has too
};

// Whether an item takes part in the report and the breach check: a login, neither trashed nor
// archived, with a password.
bool isPasswordItem(const Item& item);

// Over the password items among `items`. Both lists keep the items' order; an item can be in both.
// Passwords are the same when they are canonically equivalent (NFC); letter case counts.
Report weakAndReused(const QList<Item>& items);

// Five upper-case hex digits of the SHA-1 of the password's UTF-8 bytes, and the other 35.
struct RangeKey
{
    QString prefix;
    QString suffix;

    friend bool operator==(const RangeKey&, const RangeKey&) = default;
};
RangeKey rangeKey(const QString& password);

// The suffixes a range reply lists: the text before the first ":" of each non-empty line (a line
// ends at any of U+000A to U+000D, U+0085, U+2028 and U+2029). Nothing when the body is not UTF-8.
std::optional<QSet<QString>> rangeSuffixes(const QByteArray& body);

} // namespace SecurityReport
