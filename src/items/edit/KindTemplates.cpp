/*
 * Readies an item for the edit form: prepare lays down the empty preset fields of its kind, then
 * fills in a vault, then a username. The vault has to come before the username, because the guess
 * counts usernames within that vault only. Nothing here keeps state; the functions change the item
 * handed in or return a value.
 */
#include "items/edit/KindTemplates.h"

#include <QHash>

namespace KindTemplates {

QList<Preset> presets(ItemKind kind)
{
    switch (kind) {
    case ItemKind::card:
        return {{QStringLiteral("카드 소유자")}, {QStringLiteral("카드 번호")}, {QStringLiteral("만료일")},
            {QStringLiteral("보안 코드"), true}, {QStringLiteral("PIN"), true}};
    case ItemKind::bank:
        return {{QStringLiteral("은행")}, {QStringLiteral("예금주")}, {QStringLiteral("계좌 번호")},
            {QStringLiteral("라우팅 번호")}, {QStringLiteral("PIN"), true}};
    case ItemKind::license:
        return {{QStringLiteral("라이선스 키")}, {QStringLiteral("등록 이메일")}};
    case ItemKind::wifi:
        return {{QStringLiteral("네트워크 이름")}, {QStringLiteral("보안 방식")}};
    default:
        return {};
    }
}

void applyTemplate(Item& item)
{
    // One filled custom field stops everything before the item is touched, so entered values are
    // not lost when the template is applied again.
    for (const Field& field : item.extra) {
        if (!field.value.isEmpty()) {
            return;
        }
    }
    QList<Field> fields;
    for (const Preset& preset : presets(item.kind)) {
        fields.append(Field {QUuid::createUuid(), preset.label, QString(), preset.secret, std::nullopt});
    }
    // Fields that came from a site's login form are not the form's to replace.
    for (const Field& field : item.extra) {
        // A field whose form flag is unset counts as not from a login form, so it is dropped here
        // while still empty.
        if (field.form.value_or(false)) {
            fields.append(field);
        }
    }
    item.extra = fields;
}

std::optional<QString> mostUsedUsername(const QList<Item>& activeItems, const QString& vaultID)
{
    QHash<QString, int> counts;
    // QHash has no dependable order, so the order in which usernames are first met is kept beside
    // the counts.
    QStringList order;
    for (const Item& item : activeItems) {
        if (item.vaultID != vaultID || item.username.isEmpty()) {
            continue;
        }
        if (!counts.contains(item.username)) {
            order.append(item.username);
        }
        ++counts[item.username];
    }
    std::optional<QString> best;
    int bestCount = 0;
    // Ties go to the username met first in the store's order.
    for (const QString& username : order) {
        // The comparison is strict: for a, b, b, a both counts are 2, and a stays because it was
        // met first.
        if (counts.value(username) > bestCount) {
            best = username;
            bestCount = counts.value(username);
        }
    }
    return best;
}

void prepare(Item& item, const PrepareContext& context)
{
    applyTemplate(item);
    if (item.vaultID.isEmpty() && context.myVaultKey) {
        item.vaultID = *context.myVaultKey;
    }
    if (item.kind == ItemKind::login && item.title.isEmpty() && item.username.isEmpty() && context.prefillUsername) {
        if (const auto username = mostUsedUsername(context.activeItems, item.vaultID)) {
            item.username = *username;
        }
    }
}

} // namespace KindTemplates
