/*
 * Carries the entries read from an export into the vaults, handling those that match a held item
 * apart from the new ones. importOnePassword first fixes a plan of what is new, then has
 * refreshHeldItems update the matched items, creates the vaults the plan names and uploads bodies
 * and items in batches. The count, the plan and the refresh all match through isSameItem, so they
 * agree on what is held. The vault's item list changes twice, in the refresh and after the upload.
 */
#include "exchange/OnePasswordImport.h"

#include "core/Vault.h"
#include "exchange/VaultUpload.h"
#include "platform/Clock.h"
#include "shared/Text.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <exception>
#include <vector>

using OnePasswordImporter::Entry;
using OnePasswordImporter::FileEntry;
using OnePasswordImporter::Summary;

namespace {

const QString kGaram = QStringLiteral("가람");
const QString kNarae = QStringLiteral("나래");

// The first match in list order wins. The pointer leads into `held` itself and is good only while
// that list keeps its storage.
const Item* firstSameItem(const QList<Item>& held, const Item& imported)
{
    for (const Item& item : held) {
        if (OnePasswordImport::isSameItem(item, imported)) {
            return &item;
        }
    }
    return nullptr;
}

// Compares position by position and ignores values: a different value alone causes no refresh,
// while the same fields in another order do.
bool sameFieldShape(const QList<Field>& a, const QList<Field>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].form != b[i].form || a[i].label != b[i].label) {
            return false;
        }
    }
    return true;
}

// Held items whose custom fields take the export's labels and form flags, saved to their vaults.
QCoro::Task<> refreshHeldItems(Vault& vault, const QList<Entry>& entries)
{
    QList<Item> items = vault.items();
    QHash<QString, std::pair<VaultInfo, QList<QUuid>>> groups; // by vault key, ids in order
    bool refreshed = false;
    for (const Entry& entry : entries) {
        const Item* match = firstSameItem(items, entry.item);
        if (!match) {
            continue;
        }
        const auto info = vault.vaultInfo(*match);
        if (!info || sameFieldShape(match->extra, entry.item.extra)) {
            continue;
        }
        // The match becomes an index because the non-const operator[] may detach the list and move
        // its items; `match` must not be used after this.
        Item& held = items[match - items.constData()];
        held.extra = entry.item.extra;
        refreshed = true;
        auto& group = groups[vaultKey(*info)];
        group.first = *info;
        // Several entries can match one held item. Its id is queued once, and its record is built
        // later from the item's final state.
        if (!group.second.contains(held.id)) {
            group.second.append(held.id);
        }
    }
    if (!refreshed) {
        co_return;
    }
    // Taken before the first co_await, so that a lock during the saves is noticed before the cache
    // is written.
    const std::stop_token locked = vault.lockToken();
    vault.setItems(items);
    // A QHash iterates over its values, here each vault with its ids. Records are grouped this way
    // because one save goes to one database, chosen by info.shared.
    for (const auto& [info, ids] : groups) {
        std::vector<CloudRecord> records;
        for (const QUuid& id : ids) {
            for (const Item& item : items) {
                if (item.id == id) {
                    records.push_back(itemRecord(item, cloudZoneID(info.zoneID)));
                    break;
                }
            }
        }
        for (size_t start = 0; start < records.size(); start += size_t(VaultUpload::kItemBatch)) {
            // The last batch may be short: with batches of 100, 250 records go as 100, 100 and 50.
            const auto end = std::min(records.size(), start + size_t(VaultUpload::kItemBatch));
            auto saving = saveRecords(
                std::vector<CloudRecord>(records.begin() + qsizetype(start), records.begin() + qsizetype(end)),
                vault.cloud().database(info.shared), vault.platform().clock);
            co_await saving;
        }
    }
    if (!locked.stop_requested()) {
        vault.saveCache();
    }
}

} // namespace

bool OnePasswordImport::isSameItem(const Item& held, const Item& imported)
{
    // The limit is strict: creation times 1.9 s apart still match, exactly 2.0 s do not.
    return held.kind == imported.kind && Text::equal(held.title, imported.title)
        && Text::equal(held.username, imported.username)
        && std::abs(held.created.sinceReference - imported.created.sinceReference) < 2.0;
}

// Entries are compared with held items, not with each other, so a new entry that stands twice in
// the export counts as two.
qsizetype OnePasswordImport::newEntryCount(const QList<Item>& held, const QList<Entry>& entries)
{
    qsizetype count = 0;
    for (const Entry& entry : entries) {
        count += firstSameItem(held, entry.item) ? 0 : 1;
    }
    return count;
}

QString OnePasswordImport::targetVaultName(
    const QString& me, const QString& source, const QString& username, const QLocale& locale)
{
    // Names in either normalisation form are the same name: exports write Hangul decomposed too.
    const auto is = [&source](const QString& name) { return Text::equal(source, name); };
    if (me.isEmpty()) {
        return source;
    }
    // For these two values of `me` the username is tested before the vault name, so it decides
    // even for a personal vault. Otherwise a personal vault goes to kGaram, whichever of the two
    // `me` is.
    if (Text::equal(me, kGaram) || Text::equal(me, kNarae)) {
        if (Text::containsIgnoringCase(username, QStringLiteral("tessera"), locale)) {
            return kNarae;
        }
        if (is(QStringLiteral("개인")) || is(QStringLiteral("Personal"))) {
            return kGaram;
        }
        if (is(QStringLiteral("Narae"))) {
            return kNarae;
        }
        return source;
    }
    if (is(QStringLiteral("개인")) || is(QStringLiteral("Personal")) || is(QStringLiteral("Private"))) {
        return me;
    }
    return source;
}

OnePasswordImport::Plan OnePasswordImport::plan(const QList<Item>& held, const Summary& summary, const QString& me)
{
    Plan result;
    QSet<QUuid> ids;
    for (const Entry& entry : summary.entries) {
        if (firstSameItem(held, entry.item)) {
            continue;
        }
        Entry mapped = entry;
        mapped.vault = targetVaultName(me, entry.vault, entry.item.username);
        ids.insert(entry.item.id);
        result.entries.append(mapped);
    }
    for (const FileEntry& file : summary.files) {
        // Bodies are picked by item id, so those of already held items are left out and every
        // planned file has its item in the plan.
        if (ids.contains(file.itemID)) {
            result.files.append(file);
        }
    }
    return result;
}

QCoro::Task<> OnePasswordImport::importOnePassword(Vault& vault, Summary summary, Progress progress)
{
    VaultUpload upload(vault);
    // Stays right across the refresh below, which changes only custom fields, and isSameItem does
    // not read those.
    const Plan planned = plan(vault.items(), summary, vault.me());

    auto refreshing = refreshHeldItems(vault, summary.entries);
    co_await refreshing;

    QHash<QString, VaultInfo> targets = VaultUpload::ownVaultsByName(vault.vaults());
    QStringList names;
    for (const Entry& entry : planned.entries) {
        names.append(entry.vault);
    }
    names.removeDuplicates();
    auto creating = upload.createMissing(targets, names);
    co_await creating;

    const qsizetype total = planned.entries.size() + planned.files.size();
    qsizetype done = 0;
    const auto report = [&](qsizetype batch) {
        done += batch;
        if (progress) {
            // With 3 bodies and 2 items the calls give 0.6 and then 1.0. When nothing is planned
            // no batch runs, so the division never meets a total of zero.
            progress(done == total ? 1.0 : double(done) / double(total));
        }
    };

    QList<std::pair<Item, VaultInfo>> pointed;
    // A file entry knows only its item's id; this map leads from there to the vault its body is
    // saved to.
    QHash<QUuid, VaultInfo> targetOf;
    for (const Entry& entry : planned.entries) {
        Item item = entry.item;
        const VaultInfo target = VaultUpload::target(targets, entry.vault);
        item.vaultID = vaultKey(target);
        targetOf.insert(item.id, target);
        pointed.append({item, target});
    }

    // Bodies go up before the items that list them. An import that fails half way then leaves at
    // worst bodies that no item lists (the orphan cleanup takes them), never a saved item without
    // its body, which a run again would take as held and leave so.
    QList<Item> added;
    // Held back instead of leaving at once, so that the items of earlier batches reach the store
    // before the error is rethrown.
    std::exception_ptr failure;
    try {
        for (qsizetype start = 0; start < planned.files.size(); start += VaultUpload::kBodyBatch) {
            QList<VaultUpload::Body> batch;
            for (const FileEntry& file : planned.files.mid(start, VaultUpload::kBodyBatch)) {
                batch.append({file.attachment, file.data, targetOf.value(file.itemID)});
            }
            auto saving = upload.saveBodies(batch);
            co_await saving;
            report(batch.size());
        }
        for (qsizetype start = 0; start < pointed.size(); start += VaultUpload::kItemBatch) {
            const QList<std::pair<Item, VaultInfo>> batch = pointed.mid(start, VaultUpload::kItemBatch);
            auto saving = upload.saveItems(batch);
            co_await saving;
            // Runs only once the batch is saved: if the third batch of 250 items fails, `added`
            // holds the first 200.
            for (const auto& pair : batch) {
                added.append(pair.first);
            }
            report(batch.size());
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (upload.stillUnlocked()) {
        // Items whose records were saved join the store even when a later batch failed: they are
        // in the cloud, and an import run again must find them held instead of saving them twice.
        vault.appendNewItems(added);
        vault.saveCache();
    }
    // A failure is rethrown whether or not the store was updated, and it skips the final
    // synchronisation.
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (upload.stillUnlocked()) {
        auto syncing = vault.sync();
        co_await syncing;
    }
}
