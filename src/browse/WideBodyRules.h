#pragma once

#include "core/VaultInfo.h"
#include "core/queries/ItemRows.h"
#include "core/queries/SidebarFilter.h"
#include "shared/items/Item.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

// The rules of the detail side of the main window, apart from its widgets.
namespace WideBodyRules {
// The list's heading for a filter; a vault filter names its vault (empty when none has the key).
QString title(const SidebarFilter& filter, const QList<VaultInfo>& vaults);
// The home page shows while the filter is all, no search is typed and nothing is selected.
bool showsHome(const SidebarFilter& filter, const QString& search, const QSet<QUuid>& selection);
// The items of one person's vault (a vault key), or all of them for nobody.
ItemRows forPerson(ItemRows rows, const std::optional<QString>& person);
} // namespace WideBodyRules
