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
    QByteArray plain = encodeCache();
    const std::optional<QByteArray> key = cacheKey();
    const QString path = cacheURL();
    emit autofillPublishing();
    QList<AutofillShared::Entry> entries = autofillEntries();
    const std::optional<QByteArray> autofillKey = AutofillShared::autofillKey(m_platform.sharedKeychain, true);
    const GroupFolder* groupFolder = &m_platform.groupFolder;
    m_writer.enqueue([plain = std::move(plain), key, path, entries, autofillKey, groupFolder] {
        // Without a stored key the old file stays, as in saveCache.
        if (key) {
            if (const auto box = Crypto::sealGcm(*key, plain)) {
                PrivateFiles::writeAtomically(path, *box);
            }
        }
        if (autofillKey) {
            AutofillShared::saveEntries(*groupFolder, *autofillKey, entries);
        }
    });
    [[maybe_unused]] auto refreshing = refreshCredentialIdentities(std::move(entries));
}
