/*
 * Turns an entry and the caller's arguments into the plain values that a row draws. The second
 * line falls back from the subtitle to the user name and then to the icon host, and the trailing
 * item is the first that applies of live code, badge and clock.
 */
#include "autofill/chooser/AccountRowModel.h"

#include "shared/browser/AutofillSharedHosts.h"

AccountRowModel AccountRowModel::of(const AutofillShared::Entry& entry, const std::optional<QString>& subtitle,
    const std::optional<QString>& badge, bool codeMode, bool big)
{
    AccountRowModel row;
    row.iconHost = entry.urls.isEmpty() ? QString() : AutofillShared::normalizedHost(entry.urls.first());
    row.letter = entry.title;
    row.iconSize = big ? kBigIconSize : kIconSize;
    row.title = entry.title;
    row.owner = entry.owner;
    // A subtitle that is present but empty still wins and leaves the second line blank.
    if (subtitle) {
        row.secondLine = *subtitle;
    } else if (!entry.username.isEmpty()) {
        row.secondLine = entry.username;
    } else {
        row.secondLine = row.iconHost;
    }
    if (codeMode) {
        row.trailing = Trailing::liveCode;
        row.secret = entry.totp;
    } else if (badge) {
        row.trailing = Trailing::badge;
        row.badge = *badge;
    } else if (!entry.totp.isEmpty()) {
        row.trailing = Trailing::clock;
    }
    row.big = big;
    return row;
}
