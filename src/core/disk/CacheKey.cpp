#include "core/disk/CacheKey.h"

#include "platform/secrets/Crypto.h"
#include "platform/secrets/Keychain.h"

#include <QString>

namespace {

const QString kCacheKeyAccount = QStringLiteral("cache-key");
constexpr qsizetype kNewKeyLength = 32;

// A stored key that AES-GCM cannot use is no key: it is never padded or cut to fit.
std::optional<QByteArray> usableKey(const Keychain::Lookup& lookup)
{
    if (lookup.status == Keychain::Status::success && Crypto::isGcmKeyLength(lookup.data.size())) {
        return lookup.data;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> cacheKey(Keychain& keychain)
{
    const Keychain::Lookup found = keychain.find(kCacheKeyAccount);
    if (found.status != Keychain::Status::notFound) {
        // A keychain that failed may still hold the key: a new one would orphan the cache.
        return usableKey(found);
    }
    QByteArray fresh = Crypto::randomBytes(kNewKeyLength);
    if (keychain.add(kCacheKeyAccount, fresh) == Keychain::Status::success) {
        return fresh;
    }
    // Another writer may have added one first; only a key that is really stored is any use.
    return usableKey(keychain.find(kCacheKeyAccount));
}
