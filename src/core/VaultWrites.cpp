// What a save writes after it returns: the sealed cache and AutoFill, on the writer's thread, in
// the order the saves came.
#include "core/Vault.h"
#include "platform/Crypto.h"
#include "platform/PrivateFiles.h"
#include "shared/AutofillShared.h"

void Vault::saveLater()
{
    if (m_isLocked) {
        return;
    }
    // Everything that reads the store or the keychains is taken here, on the store's thread; the
    // writer gets only bytes, keys and paths.
    // The document itself is joined on the writer's thread from the items' kept JSON.
    m_memos.keepOnly(m_items);
    QList<QByteArray> encodedItems = m_memos.jsonList(m_items);
    const std::optional<QByteArray> key = cacheKey();
    const QString path = cacheURL();
    emit autofillPublishing();
    QList<AutofillShared::Entry> entries = autofillEntries();
    const std::optional<QByteArray> autofillKey = AutofillShared::autofillKey(m_platform.sharedKeychain, true);
    const GroupFolder* groupFolder = &m_platform.groupFolder;
    m_writer.enqueue(
        [vaults = m_vaults, encodedItems = std::move(encodedItems), key, path, entries, autofillKey, groupFolder] {
            // Without a stored key the old file stays, as in saveCache.
            if (key) {
                if (const auto box = Crypto::sealGcm(*key, cacheDocument(vaults, encodedItems))) {
                    PrivateFiles::writeAtomically(path, *box);
                }
            }
            if (autofillKey) {
                AutofillShared::saveEntries(*groupFolder, *autofillKey, entries);
            }
        });
    [[maybe_unused]] auto refreshing = refreshCredentialIdentities(std::move(entries));
}
