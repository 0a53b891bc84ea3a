#pragma once

#include "exchange/OnePasswordImporter.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLocale>
#include <QString>
#include <functional>

class Vault;

// Putting what an export reader produced into the household's vaults.
namespace OnePasswordImport {

// The one rule of "already held", for the sheet's count and the import: same kind, title and
// username (canonically equivalent texts are equal) and creation times less than 2 s apart.
bool isSameItem(const Item& held, const Item& imported);
// The entries no held item is the same item as.
qsizetype newEntryCount(const QList<Item>& held, const QList<OnePasswordImporter::Entry>& entries);

// The vault an entry goes to, by this machine's person `me`.
QString targetVaultName(
    const QString& me, const QString& source, const QString& username, const QLocale& locale = QLocale());

// What an import adds: the entries not held (vault names mapped) and the bodies of their items.
struct Plan
{
    QList<OnePasswordImporter::Entry> entries;
    QList<OnePasswordImporter::FileEntry> files;

    friend bool operator==(const Plan&, const Plan&) = default;
};
Plan plan(const QList<Item>& held, const OnePasswordImporter::Summary& summary, const QString& me);

using Progress = std::function<void(double)>;

// Refreshes the custom fields of held items, makes missing vaults, saves the bodies (5 per save)
// and then the new items (100 per save) to the cloud, then adds the items to the store and
// synchronises. `progress` gets done / total after every saved batch, 1.0 after the last. Cloud
// failures are thrown; the items already saved are then added to the store, so running the import
// again does not save them twice, and their bodies are in the cloud before them.
QCoro::Task<> importOnePassword(Vault& vault, OnePasswordImporter::Summary summary, Progress progress);

} // namespace OnePasswordImport
