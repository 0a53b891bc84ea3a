// What a save writes after it returns: the sealed cache and AutoFill, each on a writer thread of its
// own, each in the order the saves came.
#include "core/Vault.h"
#include "platform/Crypto.h"
#include "platform/PrivateFiles.h"

void Vault::saveLater()
{
    if (m_isLocked) {
        return;
    }
    // Whatever reads the keychains or the store's settings is taken here, on the store's thread;
    // the writer gets the items as they stand (shared, not copied), keys and paths, and encodes,
    // seals and writes on its own.
    m_cacheWriter.enqueue([vaults = m_vaults, items = m_items, key = cacheKey(), path = cacheURL(), memos = &m_memos,
                              epoch = m_memos.epoch(), buffers = saveBuffers()] {
        // Without a stored key the old file stays, as in saveCache.
        if (key) {
            writeCache(*buffers, *key, vaults, memos->jsonList(items, epoch), path);
        }
    });
    emit autofillPublishing();
    m_autofillWriter.enqueue(autofillWrite());
}
