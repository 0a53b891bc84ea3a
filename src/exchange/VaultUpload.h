#pragma once

#include "core/VaultInfo.h"
#include "core/sync/CloudRecords.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <stop_token>

class Vault;

// The cloud writes that import and restore share: own vaults by name, missing vaults made, item
// records and attachment bodies saved to the private database in the store's batches.
class VaultUpload
{
public:
    static constexpr qsizetype kItemBatch = 100;
    static constexpr qsizetype kBodyBatch = 5;

    struct Body
    {
        Attachment attachment;
        QByteArray data;
        VaultInfo target;
    };

    // Sealed bodies wait in a folder of their own in the private runtime folder, removed with this
    // object.
    explicit VaultUpload(Vault& vault);

    // The store's unshared vaults by the NFC form of their names, so a composed and a decomposed
    // name are one vault; of two with one name the first listed wins.
    static QHash<QString, VaultInfo> ownVaultsByName(const QList<VaultInfo>& vaults);
    // The vault of `targets` with that name, in whichever normalisation form it comes.
    static VaultInfo target(const QHash<QString, VaultInfo>& targets, const QString& name);

    // Makes an own vault, named in NFC, for each name `targets` lacks, one after another, listing
    // each in the store as it is made (unless the store was locked meanwhile).
    QCoro::Task<> createMissing(QHash<QString, VaultInfo>& targets, QStringList names);

    // Saves the items' records, each into its vault's zone (vaultID already points there), all of
    // them or none.
    QCoro::Task<> saveItems(QList<std::pair<Item, VaultInfo>> items);

    // Seals and saves one batch of bodies; the sealed files are gone when it returns or throws.
    QCoro::Task<> saveBodies(QList<Body> bodies);

    // True while the store has not been locked since this object was made.
    bool stillUnlocked() const;

private:
    Vault& m_vault;
    std::stop_token m_locked;
    std::unique_ptr<QTemporaryDir> m_folder; // none when the runtime folder cannot be had
};
