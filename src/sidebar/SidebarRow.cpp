/*
 * Builds the sidebar's lines and their context menu entries from the store's current state.
 * SidebarRow::of() counts the items in one pass, then appends the lines in display order, taking
 * the security counts from the store's own reports. The results are plain values, so a caller can
 * compare two lists to see what changed; a row's drop, vault and badge later decide its menu.
 */
#include "sidebar/SidebarRow.h"

#include "core/ItemStore.h"
#include "core/queries/BreachCheck.h"
#include "items/look/KindStyle.h"

#include <QHash>

namespace {

SidebarRow section(const QString& label)
{
    SidebarRow row;
    row.type = SidebarRow::Type::section;
    row.label = label;
    return row;
}

// Leaves drop, vault and symbolColor at their defaults; callers set them where a row needs them.
SidebarRow row(const QString& label, const QString& symbol, const SidebarFilter& filter, int badge)
{
    SidebarRow row;
    row.label = label;
    row.symbol = symbol;
    row.filter = filter;
    row.badge = badge;
    return row;
}

} // namespace

QList<SidebarRow> SidebarRow::of(ItemStore& vault)
{
    using Case = SidebarFilter::Case;
    int all = 0;
    int favorites = 0;
    int trashed = 0;
    QHash<QString, int> perVault;
    QHash<ItemKind, int> perKind;
    for (const Item& item : vault.items()) {
        // Trash is tested first, so an item both trashed and archived counts as trash, while one
        // merely archived counts nowhere. Ten items with two trashed and one archived give 7 for
        // "전체" and 2 for "휴지통".
        if (item.trashed) {
            ++trashed;
            continue;
        }
        if (item.archived) {
            continue;
        }
        ++all;
        favorites += item.favorite ? 1 : 0;
        ++perVault[item.vaultID];
        ++perKind[item.kind];
    }

    QList<SidebarRow> rows;
    rows.append(row(QStringLiteral("전체"), QStringLiteral("square.grid.2x2"), SidebarFilter(Case::all), all));
    rows.append(row(QStringLiteral("즐겨찾기"), QStringLiteral("star"), SidebarFilter(Case::favorites), favorites));

    rows.append(section(QStringLiteral("사람")));
    for (const VaultInfo& info : vault.vaults()) {
        const QString key = vaultKey(info);
        // The household name is tested first and wins if it equals me().
        const QString symbol = info.name == householdVaultName() ? QStringLiteral("person.2")
            : info.name == vault.me()                            ? QStringLiteral("person.fill")
                                                                 : QStringLiteral("person");
        // Counts were gathered by vaultID, so vaultKey() has to yield the same string. A person
        // without items keeps the row with a count of 0.
        SidebarRow person = row(info.name, symbol, SidebarFilter::vault(key), perVault.value(key));
        person.vault = info;
        person.drop = Drop::person;
        rows.append(person);
    }

    rows.append(section(QStringLiteral("종류")));
    for (const ItemKind kind : ItemKinds::all()) {
        // Kinds without items get no row, so this part of the list grows and shrinks; the heading
        // stays.
        if (const int count = perKind.value(kind); count > 0) {
            const KindStyle style = KindStyle::of(kind);
            SidebarRow kindRow = row(style.name, style.symbol, SidebarFilter::ofKind(kind), count);
            kindRow.symbolColor = style.tint;
            rows.append(kindRow);
        }
    }

    rows.append(section(QStringLiteral("보안 점검")));
    const auto [weak, reused] = vault.securityReport();
    rows.append(row(QStringLiteral("약한 비밀번호"), QStringLiteral("exclamationmark.triangle"),
        SidebarFilter(Case::weak), int(weak.size())));
    rows.append(row(QStringLiteral("재사용"), QStringLiteral("arrow.triangle.2.circlepath"),
        SidebarFilter(Case::reused), int(reused.size())));
    // The label changes during a check but the filter does not, so the model keeps its lines and
    // the selection survives.
    rows.append(row(vault.breachCheck().checking() ? QStringLiteral("유출 확인 중…") : QStringLiteral("유출됨"),
        QStringLiteral("drop.triangle"), SidebarFilter(Case::breached), int(vault.breachedItems().size())));

    SidebarRow trash = row(QStringLiteral("휴지통"), QStringLiteral("trash"), SidebarFilter(Case::trash), trashed);
    trash.drop = Drop::trash;
    rows.append(trash);
    return rows;
}

QList<SidebarMenuEntry> SidebarMenuEntry::of(const SidebarRow& row, const ItemStore& vault, bool canRename)
{
    QList<SidebarMenuEntry> entries;
    if (row.drop == SidebarRow::Drop::person && row.vault) {
        const QString name = row.vault->name;
        // With "ann" as me(), the row of "bob" offers filling and the row of "ann" does not;
        // without renaming, her menu is empty.
        if (name != householdVaultName() && name != vault.me()) {
            entries.append({QStringLiteral("자동 채움은 ") + name, Action::fillFor});
        }
        if (canRename) {
            entries.append({QStringLiteral("이름 바꾸기…"), Action::rename});
        }
    } else if (row.drop == SidebarRow::Drop::trash) {
        // The last two values are enabled and destructive: the entry is still listed for an empty
        // trash, but disabled.
        entries.append({QStringLiteral("휴지통 비우기"), Action::emptyTrash, row.badge > 0, true});
    }
    return entries;
}
