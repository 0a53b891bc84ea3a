#pragma once

#include "shared/items/Item.h"

#include <optional>

// Two computers changed one item from the same version: fields changed on one side only are
// taken from that side; where both changed a field, the write that reached the cloud later wins and
// the other value is kept where the user sees it. The order is the cloud's, never the computers'
// clocks: one of them may be hours off. Lists of things (attachments, tags, passkeys, password
// history) merge as sets, so an addition on either side survives.
struct ItemMerge
{
    Item merged;
    // The losing version of fields both sides changed (other than the password, which goes to
    // the history): a new item, titled so the user can tell where it came from.
    std::optional<Item> conflictCopy;

    friend bool operator==(const ItemMerge&, const ItemMerge&) = default;

    // `mine` is the later write: the one the cloud refused because `theirs` had landed since
    // `base`, the version both started from (nothing when it is unknown, so every field that differs
    // counts as changed on both sides). `mine` wins a clash and keeps its vault.
    static ItemMerge of(const std::optional<Item>& base, const Item& mine, const Item& theirs);
    // `theirs` is not a version of `mine` but another item under its id (what someone else wrote
    // where this account moves an item): nothing of it goes into `mine`, and all of it is kept as
    // the copy.
    static ItemMerge beside(const Item& mine, const Item& theirs);
};
