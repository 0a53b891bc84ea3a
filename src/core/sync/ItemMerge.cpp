#include "core/sync/ItemMerge.h"

#include <algorithm>

namespace {

const QString kTheirCopy = QStringLiteral(" (다른 컴퓨터의 사본)");

// What both sides made of one field.
template <typename T> struct Sides
{
    const T* base; // nothing without a known base
    const T& mine;
    const T& theirs;
};

template <typename T, typename Key> QList<T> mergeSets(const Sides<QList<T>>& sides, Key key)
{
    const auto holds = [&](const QList<T>& list, const T& value) {
        return std::any_of(list.begin(), list.end(), [&](const T& other) { return key(other) == key(value); });
    };
    // Kept: what a side still holds unless the other removed it; added on either side.
    QList<T> result;
    const auto removedBy = [&](const QList<T>& side, const T& value) {
        return sides.base && holds(*sides.base, value) && !holds(side, value);
    };
    for (const T& value : sides.mine) {
        if (!removedBy(sides.theirs, value)) {
            result.append(value);
        }
    }
    for (const T& value : sides.theirs) {
        if (!holds(result, value) && !removedBy(sides.mine, value)) {
            result.append(value);
        }
    }
    return result;
}

} // namespace

ItemMerge ItemMerge::of(const std::optional<Item>& base, const Item& mine, const Item& theirs)
{
    // The cloud's order decides: `theirs` landed first, so `mine` is the later save. The times the
    // two computers stamped are not compared; a clock an hour slow would make a later edit lose.
    const Item& winner = mine;
    const Item& loser = theirs;
    Item merged = mine;
    bool conflict = false;
    // One field: taken from the side that changed it; a clash goes to the winner.
    const auto field = [&](auto member) {
        const auto& ours = mine.*member;
        const auto& other = theirs.*member;
        auto& into = merged.*member;
        if (ours == other) {
            return;
        }
        if (base && (*base).*member == ours) {
            into = other;
        } else if (base && (*base).*member == other) {
            into = ours;
        } else {
            into = winner.*member;
            conflict = true;
        }
    };
    field(&Item::kind);
    field(&Item::title);
    field(&Item::username);
    field(&Item::totp);
    field(&Item::urls);
    field(&Item::notes);
    field(&Item::extra);
    field(&Item::favorite);
    field(&Item::archived);
    field(&Item::trashed);
    field(&Item::apps);
    const bool clashBeforePassword = conflict;

    // A password both sides changed: the loser's goes to the history, nothing else is copied.
    QString lostPassword;
    if (mine.password != theirs.password) {
        if (base && base->password == mine.password) {
            merged.password = theirs.password;
        } else if (base && base->password == theirs.password) {
            merged.password = mine.password;
        } else {
            merged.password = winner.password;
            lostPassword = loser.password;
        }
    }
    const Item* baseItem = base ? &*base : nullptr;
    merged.attachments = mergeSets(
        Sides<QList<Attachment>> {baseItem ? &baseItem->attachments : nullptr, mine.attachments, theirs.attachments},
        [](const Attachment& attachment) { return attachment.id; });
    merged.passkeys
        = mergeSets(Sides<QList<Passkey>> {baseItem ? &baseItem->passkeys : nullptr, mine.passkeys, theirs.passkeys},
            [](const Passkey& passkey) { return passkey.credentialID; });
    const auto same = [](const QString& text) { return text; };
    QList<QString> tags
        = mergeSets(Sides<QList<QString>> {baseItem ? &baseItem->tags : nullptr, mine.tags, theirs.tags}, same);
    merged.tags = QStringList(tags);
    // The history only grows: every password either side kept stays.
    QStringList history = winner.passwordHistory;
    for (const QString& old : loser.passwordHistory) {
        if (!history.contains(old)) {
            history.append(old);
        }
    }
    if (!lostPassword.isEmpty() && lostPassword != merged.password && !history.contains(lostPassword)) {
        history.prepend(lostPassword);
    }
    merged.passwordHistory = history;
    merged.created = std::min(mine.created, theirs.created);
    merged.modified = std::max(mine.modified, theirs.modified);
    merged.vaultID = mine.vaultID;

    ItemMerge result {merged, std::nullopt};
    if (clashBeforePassword) {
        Item copy = loser;
        copy.id = QUuid::createUuid();
        copy.vaultID = mine.vaultID;
        copy.title = loser.title + kTheirCopy;
        // Bodies stay with the merged item: two items naming one body would delete it twice.
        copy.attachments.clear();
        result.conflictCopy = copy;
    }
    return result;
}

ItemMerge ItemMerge::beside(const Item& mine, const Item& theirs)
{
    Item copy = theirs;
    copy.id = QUuid::createUuid();
    copy.vaultID = mine.vaultID;
    copy.title = theirs.title + kTheirCopy;
    // Their bodies go with the copy; one that `mine` names too stays with `mine` alone.
    copy.attachments.removeIf([&](const Attachment& attachment) {
        return std::any_of(mine.attachments.begin(), mine.attachments.end(),
            [&](const Attachment& held) { return held.id == attachment.id; });
    });
    return {mine, copy};
}
