#pragma once

#include "core/queries/SidebarFilter.h"
#include "shared/items/Item.h"

#include <QString>
#include <optional>

class SettingsStore;

// The main window's rules that need no window.
namespace MainViewRules {

// A new, unsaved login; a person's or the shared vault's filter puts it into that vault, a kind's
// filter makes it of that kind.
Item newItemDraft(const std::optional<SidebarFilter>& filter);

// The footer's line: the last cloud failure, and how many changes made here wait for the cloud
// (they are kept and sent when it can be reached).
QString footerText(const std::optional<QString>& syncError, int waitingChanges);

// What the leftover-file cleanup shows in the sidebar's footer.
QString cleanupResult(int deleted);

// Whether opening the window checks the passwords against the breach service ("breachCheck"; an
// unregistered, unwritten switch counts as on).
bool checksBreaches(const SettingsStore& sharedDefaults);

} // namespace MainViewRules
