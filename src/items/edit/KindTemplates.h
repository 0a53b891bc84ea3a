#pragma once

#include "shared/items/Item.h"

#include <QList>
#include <QString>
#include <optional>

// The preset custom fields of each kind and the filling-in of a new item before it is edited.
namespace KindTemplates {

struct Preset
{
    QString label;
    bool secret = false;

    friend bool operator==(const Preset&, const Preset&) = default;
};

// The kind's preset fields in order; empty for kinds without any.
QList<Preset> presets(ItemKind kind);

// Gives the item the preset fields of its kind while none of its custom fields holds a value.
// Fields taken from a site's login form are kept as they are.
void applyTemplate(Item& item);

// What prepare reads of the store.
struct PrepareContext
{
    std::optional<QString> myVaultKey; // the key of this machine's person's vault
    QList<Item> activeItems; // items not in the trash, in the store's order
    bool prefillUsername = true;
};

// Runs once when the edit form first shows: template, default owner, username prefill.
void prepare(Item& item, const PrepareContext& context);

// The username used most often among the active items of `vaultID`; nothing without any.
std::optional<QString> mostUsedUsername(const QList<Item>& activeItems, const QString& vaultID);

} // namespace KindTemplates
