// The data fixes a synchronisation runs at its end: the household's one-time reorganisation of its
// two people, its correction, and archived items into the trash.

#include "core/sync/DataFixes.h"

#include "core/ItemStore.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"
#include "shared/Text.h"

#include <QSet>
#include <QStringList>
#include <cstdio>

namespace {

const QString kOrganizedKey = QStringLiteral("organized-2026-12-03");
const QString kRevertedKey = QStringLiteral("organized-2026-12-03b");
const QString kFirstPerson = QStringLiteral("가람");
const QString kSecondPerson = QStringLiteral("나래");
const QString kKeyword = QStringLiteral("tessera");

struct Rename
{
    QString from;
    QString to;
};
const Rename kRenames[] = {
    {QStringLiteral("개인"), kFirstPerson},
    {QStringLiteral("Narae"), kSecondPerson},
};

std::optional<VaultInfo> firstVaultNamed(const QList<VaultInfo>& vaults, const QString& name, bool unsharedOnly)
{
    for (const VaultInfo& vault : vaults) {
        if ((!unsharedOnly || !vault.shared) && Text::equal(vault.name, name)) {
            return vault;
        }
    }
    return std::nullopt;
}

bool holdsKeyword(const QString& username)
{
    return Text::containsIgnoringCase(username, kKeyword);
}

// A flag that cannot be read counts as set: a fix must not run again and again on a broken file.
bool flagSet(const SettingsStore& defaults, const QString& key)
{
    try {
        return defaults.boolValue(key);
    } catch (const SettingsException&) {
        return true;
    }
}

// A flag that cannot be stored is simply set again at the next run; the fix finds nothing then.
void setFlag(SettingsStore& defaults, const QString& key)
{
    try {
        defaults.setValue(key, true);
    } catch (const SettingsException&) {
        // See above: the flag is set again at the next run.
    }
}

// One element as a list of texts prints it: in double quotes, with the quote, the backslash and
// control characters escaped.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\0':
            out += QStringLiteral("\\0");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

QCoro::Task<> runOwnerMigration(ItemStore& store, std::stop_token locked)
{
    SettingsStore& defaults = store.platform().standardDefaults;
    if (flagSet(defaults, kOrganizedKey)) {
        co_return;
    }
    if (store.vaults().isEmpty() || (store.me() != kFirstPerson && store.me() != kSecondPerson)) {
        co_return; // tried again after the next synchronisation
    }
    for (const Rename& rename : kRenames) {
        const auto old = firstVaultNamed(store.vaults(), rename.from, true);
        if (!old || firstVaultNamed(store.vaults(), rename.to, false)) {
            continue;
        }
        auto renaming = store.renameVault(*old, rename.to);
        co_await renaming;
        if (locked.stop_requested()) {
            co_return;
        }
        if (store.me() == rename.from) {
            store.setMe(rename.to);
        }
    }
    if (const auto target = firstVaultNamed(store.vaults(), kSecondPerson, false)) {
        const QString key = vaultKey(*target);
        QSet<QUuid> ids;
        for (const Item& item : store.items()) {
            if (holdsKeyword(item.username) && item.vaultID != key) {
                ids.insert(item.id);
            }
        }
        store.move(ids, target->zoneID, target->shared);
    }
    setFlag(defaults, kOrganizedKey);
}

QCoro::Task<> runOwnerMigrationRevert(ItemStore& store)
{
    SettingsStore& defaults = store.platform().standardDefaults;
    if (flagSet(defaults, kRevertedKey)) {
        co_return;
    }
    const auto from = firstVaultNamed(store.vaults(), kSecondPerson, false);
    const auto to = firstVaultNamed(store.vaults(), kFirstPerson, false);
    if (!from || !to) {
        co_return;
    }
    const QString fromKey = vaultKey(*from);
    QSet<QUuid> ids;
    QStringList listed;
    for (const Item& item : store.items()) {
        if (item.vaultID == fromKey && item.searchRank(kKeyword) && !holdsKeyword(item.username)) {
            ids.insert(item.id);
            listed.append(quoted(item.title + QStringLiteral(" [") + item.username + QLatin1Char(']')));
        }
    }
    const QString line
        = QStringLiteral("QLTPass 되돌림: [") + listed.join(QStringLiteral(", ")) + QStringLiteral("]\n");
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
    store.move(ids, to->zoneID, to->shared);
    setFlag(defaults, kRevertedKey);
}

void convertArchivedToTrash(ItemStore& store)
{
    const QList<Item> snapshot = store.items();
    for (const Item& item : snapshot) {
        if (item.archived && !item.trashed) {
            Item converted = item;
            converted.archived = false;
            converted.trashed = true;
            store.save(converted);
        }
    }
}
