/*
 * Wraps OpenSSL digests, HMACs, random bytes and AES-GCM behind functions that take and return
 * QByteArray. The public hash functions pick an algorithm and pass it to one shared helper each
 * for digests and HMACs. Failures there and in the random generator end the process, while sealing
 * and opening report them as an empty optional. No state is kept between calls: a cipher context
 * lives for one call and is freed on each way out.
 */
#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Crypto {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// The non-const data() detaches a shared QByteArray first, so writing through this pointer leaves
// other copies of the same bytes unchanged.
unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

QByteArray digest(const EVP_MD* md, const QByteArray& data)
{
    // The buffer gets the algorithm's full size before OpenSSL writes to it: 20 bytes for SHA-1,
    // 32 for SHA-256, 64 for SHA-512.
    QByteArray out(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), bytes(out), &length, md, nullptr) != 1) {
        std::abort(); // only fails on allocation failure
    }
    return out;
}

QByteArray hmac(const EVP_MD* md, const QByteArray& key, const QByteArray& data)
{
    QByteArray out(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned int length = 0;
    static const unsigned char empty = 0;
    // An empty key still goes in as a valid pointer, with length 0, so OpenSSL never sees a null
    // key here.
    const unsigned char* keyBytes = key.isEmpty() ? &empty : bytes(key);
    if (!HMAC(md, keyBytes, int(key.size()), bytes(data), size_t(data.size()), bytes(out), &length)) {
        std::abort();
    }
    return out;
}

// The key length alone chooses the cipher. A null result is how sealGcm, openGcm and
// isGcmKeyLength learn that a length is refused.
const EVP_CIPHER* gcmCipher(qsizetype keyLength)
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

} // namespace

QByteArray randomBytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(bytes(out), int(count)) != 1) {
        std::fputs("qltpass: the system random generator failed\n", stderr);
        std::abort();
    }
    return out;
}

QByteArray sha1(const QByteArray& data) { return digest(EVP_sha1(), data); }
QByteArray sha256(const QByteArray& data) { return digest(EVP_sha256(), data); }
QByteArray sha512(const QByteArray& data) { return digest(EVP_sha512(), data); }
QByteArray hmacSha1(const QByteArray& key, const QByteArray& data) { return hmac(EVP_sha1(), key, data); }
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) { return hmac(EVP_sha256(), key, data); }
QByteArray hmacSha512(const QByteArray& key, const QByteArray& data) { return hmac(EVP_sha512(), key, data); }

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    // The size test must come first, because CRYPTO_memcmp reads a.size() bytes from both arrays.
    // Two empty arrays compare equal.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

bool isGcmKeyLength(qsizetype length) { return gcmCipher(length) != nullptr; }

std::optional<QByteArray> sealGcm(const QByteArray& key, const QByteArray& plaintext)
{
    // A fresh random nonce for each call matters because GCM loses its protection when one key
    // seals two messages under the same nonce. Callers of the overload below carry that duty
    // themselves.
    return sealGcm(key, plaintext, randomBytes(kGcmNonceLength));
}

std::optional<QByteArray> sealGcm(const QByteArray& key, const QByteArray& plaintext, const QByteArray& nonce)
{
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    // GCM contexts in OpenSSL expect a 12-byte nonce unless told otherwise, so no separate call
    // sets the length.
    if (!cipher || nonce.size() != kGcmNonceLength) {
        return std::nullopt;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // Starting from the nonce puts it at the front, and resize keeps it there. A 5-byte plaintext
    // gives 12 + 5 + 16 = 33 bytes, with ciphertext from offset 12 and the tag from offset 17.
    QByteArray out = nonce;
    out.resize(kGcmNonceLength + plaintext.size() + kGcmTagLength);
    unsigned char* cipherText = bytes(out) + kGcmNonceLength;
    int length = 0;
    int finalLength = 0;
    // The order is fixed: the tag can only be fetched after the final step. GCM adds no padding,
    // so the ciphertext is as long as the plaintext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(ctx.get(), cipherText, &length, bytes(plaintext), int(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kGcmTagLength),
                               cipherText + plaintext.size())
               != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> openGcm(const QByteArray& key, const QByteArray& box)
{
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    // A box of exactly 28 bytes passes: it holds an empty plaintext, and its tag is still
    // verified.
    if (!cipher || box.size() < kGcmNonceLength + kGcmTagLength) {
        return std::nullopt;
    }
    const qsizetype textLength = box.size() - kGcmNonceLength - kGcmTagLength;
    const unsigned char* nonce = bytes(box);
    const unsigned char* cipherText = nonce + kGcmNonceLength;
    // A copy, because the OpenSSL control call takes a non-const pointer and the box is const.
    QByteArray tag = box.right(kGcmTagLength);
    QByteArray out(textLength, Qt::Uninitialized);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // DecryptUpdate already writes plaintext, but it is unverified until DecryptFinal has checked
    // the tag, which must be set before that. On a mismatch `out` is dropped and the caller gets
    // nothing of it.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), nonce) != 1
        || EVP_DecryptUpdate(ctx.get(), bytes(out), &length, cipherText, int(textLength)) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kGcmTagLength), tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), bytes(out) + length, &finalLength) != 1) {
        return std::nullopt;
    }
    return out;
}

} // namespace Crypto
