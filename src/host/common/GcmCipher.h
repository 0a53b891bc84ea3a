#pragma once

#include <cstddef>
#include <openssl/evp.h>

// The sealed boxes' cipher: the key length (16, 24 or 32 bytes) picks AES-128/192/256-GCM; any
// other length has none. Inline, so only a program that calls it loads libcrypto.
namespace GcmCipher {

inline const EVP_CIPHER* forKeyLength(std::size_t keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

} // namespace GcmCipher
