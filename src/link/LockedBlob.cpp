/*
 * Builds and opens the blob through Crypto, encrypting first and tagging second. seal() computes
 * the tag over header and ciphertext; open() checks it over the same bytes before it decrypts, so
 * both must agree on the layout byte for byte.
 */
#include "link/LockedBlob.h"

#include "platform/secrets/Crypto.h"

namespace LockedBlob {

std::optional<QByteArray> aesCBC(int operation, const QByteArray& data, const QByteArray& key, const QByteArray& iv)
{
    switch (operation) {
    case encrypt:
        return Crypto::aes256CbcEncrypt(key, iv, data);
    case decrypt:
        return Crypto::aes256CbcDecrypt(key, iv, data);
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> seal(const WindowsKeys& keys, const QByteArray& plaintext)
{
    // Salt and MAC key lengths are checked here; a wrong encryption key length comes back from
    // aesCBC() as nothing.
    if (keys.salt.size() != WindowsKeys::saltLength || keys.macKey.size() != WindowsKeys::keyLength) {
        return std::nullopt;
    }
    const QByteArray iv = Crypto::randomBytes(ivLength);
    const auto ciphertext = aesCBC(encrypt, plaintext, keys.encryptionKey, iv);
    if (!ciphertext) {
        return std::nullopt;
    }
    QByteArray blob = windowsMagic + keys.salt + iv + *ciphertext;
    blob += Crypto::hmacSha256(keys.macKey, blob);
    return blob;
}

std::optional<QByteArray> open(const WindowsKeys& keys, const QByteArray& blob)
{
    // Shorter than header, one block and tag can never hold a ciphertext; 69 bytes is refused too.
    if (blob.size() <= headerLength + tagLength || keys.macKey.size() != WindowsKeys::keyLength
        || !blob.startsWith(windowsMagic)) {
        return std::nullopt;
    }
    const QByteArray body = blob.left(blob.size() - tagLength);
    if (!Crypto::constantTimeEqual(Crypto::hmacSha256(keys.macKey, body), blob.right(tagLength))) {
        return std::nullopt;
    }
    // The IV ends the header: it starts at 37 - 16 = 21, after 5 bytes of magic and 16 of salt.
    const QByteArray iv = blob.mid(headerLength - ivLength, ivLength);
    return aesCBC(decrypt, body.mid(headerLength), keys.encryptionKey, iv);
}

} // namespace LockedBlob
