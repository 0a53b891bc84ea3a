/*
 * Pure rules that turn the sidebar filter, search text, selection and chosen person into what the
 * detail side shows: a heading, the choice between home page and list, and the rows left after
 * narrowing. They keep no state, so the caller passes in everything a decision depends on.
 */
#include "browse/WideBodyRules.h"

namespace WideBodyRules {

QString title(const SidebarFilter& filter, const QList<VaultInfo>& vaults)
{
    using Case = SidebarFilter::Case;
    switch (filter.which) {
    case Case::all:
        return QStringLiteral("전체");
    case Case::favorites:
        return QStringLiteral("즐겨찾기");
    case Case::archived:
        return QStringLiteral("보관됨");
    case Case::weak:
        return QStringLiteral("약한 비밀번호");
    case Case::reused:
        return QStringLiteral("재사용");
    case Case::breached:
        return QStringLiteral("유출됨");
    case Case::trash:
        return QStringLiteral("휴지통");
    case Case::kind:
        return ItemKinds::label(filter.kind);
    case Case::vault:
        for (const VaultInfo& vault : vaults) {
            if (vaultKey(vault) == filter.vaultKey) {
                return vault.name;
            }
        }
        return QString();
    }
    return QString();
}

bool showsHome(const SidebarFilter& filter, const QString& search, const QSet<QUuid>& selection)
{
    return filter == SidebarFilter(SidebarFilter::Case::all) && search.isEmpty() && selection.isEmpty();
}

ItemRows forPerson(ItemRows rows, const std::optional<QString>& person)
{
    if (!person) {
        return rows;
    }
    // Only the index list shrinks. The items keep their positions, so the indices that stay in
    // order still point at the right rows.
    rows.order.removeIf([&](int index) { return rows.items.at(index).vaultID != *person; });
    return rows;
}

} // namespace WideBodyRules
