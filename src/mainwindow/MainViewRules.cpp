/*
 * Works out from plain values the new item's draft, the footer and clean-up texts, and whether
 * breaches are checked.
 */
#include "mainwindow/MainViewRules.h"

#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"

namespace MainViewRules {

// With no filter, or one that is neither a vault nor a kind, the draft keeps the defaults of Item.
Item newItemDraft(const std::optional<SidebarFilter>& filter)
{
    Item item {QString()};
    if (filter && filter->which == SidebarFilter::Case::vault) {
        item.vaultID = filter->vaultKey;
    } else if (filter && filter->which == SidebarFilter::Case::kind) {
        item.kind = filter->kind;
    }
    return item;
}

// The failure comes first and the waiting count on its own line below. No error and 0 waiting give
// an empty string, which MainView takes as the sign to hide the label.
QString footerText(const std::optional<QString>& syncError, int waitingChanges)
{
    QStringList lines;
    if (syncError) {
        lines << *syncError;
    }
    if (waitingChanges > 0) {
        lines << QStringLiteral("클라우드에 아직 보내지 못한 변경 %1개가 이 컴퓨터에 보관되어 있어요.")
                     .arg(waitingChanges);
    }
    return lines.join(u'\n');
}

QString cleanupResult(int deleted)
{
    if (deleted < 1) {
        return QStringLiteral("지울 파일이 없어요");
    }
    return QStringLiteral("남는 첨부 파일 %1개를 지웠어요").arg(deleted);
}

bool checksBreaches(const SettingsStore& sharedDefaults)
{
    const std::optional<QVariant> value = sharedDefaults.value(SharedDefaults::Keys::breachCheck);
    return !value || value->toBool();
}

} // namespace MainViewRules
