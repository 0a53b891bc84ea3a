#pragma once

#include "host/common/HostNames.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>
#include <optional>

// The one facade over OpenSSL's EVP interfaces. Byte strings are QByteArray throughout.
namespace Crypto {

// Exactly `count` bytes from the system's secure generator. A generator failure aborts the
// process: no caller may ever go on with predictable key material.
QByteArray randomBytes(qsizetype count);

QByteArray sha1(const QByteArray& data);
QByteArray sha256(const QByteArray& data);
QByteArray sha512(const QByteArray& data);
QByteArray hmacSha1(const QByteArray& key, const QByteArray& data);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
QByteArray hmacSha512(const QByteArray& key, const QByteArray& data);

// Compares in time that depends only on the lengths.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);

// AES-GCM sealed box in combined form: 12-byte nonce, ciphertext, 16-byte tag. The key length
// (16, 24 or 32 bytes) picks AES-128/192/256; any other length is refused.
constexpr qsizetype kGcmNonceLength = HostNames::kGcmNonceLength;
constexpr qsizetype kGcmTagLength = HostNames::kGcmTagLength;
bool isGcmKeyLength(qsizetype length);
std::optional<QByteArray> sealGcm(const QByteArray& key, const QByteArray& plaintext);
std::optional<QByteArray> sealGcm(const QByteArray& key, const QByteArray& plaintext, const QByteArray& nonce);
// The same box written into `out`, reusing its room: a large file sealed again and again does not
// take fresh pages each time. False (and `out` undefined) when sealGcm gives nothing.
bool sealGcmInto(const QByteArray& key, const QByteArray& plaintext, QByteArray& out);
bool sealGcmInto(const QByteArray& key, const QByteArray& plaintext, const QByteArray& nonce, QByteArray& out);
// Seals a text given in parts into the box sealGcm makes of the parts joined, handing the box on a
// piece at a time as it is made (the nonce first, the tag last), so it can be written while the
// rest of the text is still being made. The parts are gathered in `room` (its buffer reused) and
// encrypted there in place, `piece` bytes at a time; the text is never whole in memory.
class GcmSealer
{
public:
    // `sealed` answers false to stop: every later call then answers false.
    using Sealed = std::function<bool(QByteArrayView piece)>;
    GcmSealer(const QByteArray& key, QByteArray& room, qsizetype piece, Sealed sealed);
    GcmSealer(const QByteArray& key, const QByteArray& nonce, QByteArray& room, qsizetype piece, Sealed sealed);
    // Wipes what of the text is still in the room.
    ~GcmSealer();
    GcmSealer(const GcmSealer&) = delete;
    GcmSealer& operator=(const GcmSealer&) = delete;

    // False when the key or nonce is refused, sealing failed or `sealed` stopped.
    bool add(QByteArrayView part);
    // The last piece and the tag; false as above.
    bool finish();

private:
    bool flush();

    struct Cipher;
    std::unique_ptr<Cipher> m_cipher;
    QByteArray& m_room;
    qsizetype m_piece;
    qsizetype m_filled = 0;
    Sealed m_sealed;
    bool m_ok = false;
};

// Nothing when the key length is refused, the box is too short or the tag does not verify.
std::optional<QByteArray> openGcm(const QByteArray& key, const QByteArray& box);
// The same, with room for `spare` more bytes after the text (a parser's padding) in the one buffer.
std::optional<QByteArray> openGcm(const QByteArray& key, const QByteArray& box, qsizetype spare);
// The same into `out`, whose buffer is reused when it is large enough; false as above (then `out`
// holds no verified text).
bool openGcmInto(const QByteArray& key, const QByteArray& box, qsizetype spare, QByteArray& out);
// The same in place: the text replaces the ciphertext inside `box`, from offset kGcmNonceLength, and
// the tag's bytes and whatever capacity `box` has stay after it. False as above (then the bytes
// there are no verified text).
bool openGcmInPlace(const QByteArray& key, QByteArray& box);
// The same into `out` (room for the box's text: its size less nonce and tag), decrypted `piece` bytes
// at a time, `ready(n)` told after each piece that the first n bytes are written; the tag is checked
// after the last. False as above (then nothing in `out` is verified text, whatever was told).
// `out` may be the box's own ciphertext (box.data() + kGcmNonceLength, the box not shared): the
// text then replaces it in place.
bool openGcmInPieces(const QByteArray& key, const QByteArray& box, char* out, qsizetype piece,
    const std::function<void(qsizetype)>& ready);

// Overwrites every byte of `bytes` (not shared) with zeros, in a way the compiler keeps.
void wipe(QByteArray& bytes);
// Does once what OpenSSL does at the first use of AES-GCM (finding its implementation), so that
// another thread can take that off the first seal or open.
void prepareGcm();

// PBKDF2 with HMAC-SHA256. Nothing when the iteration count or length is not positive or the
// derivation fails: a caller never gets a buffer it did not fill.
std::optional<QByteArray> pbkdf2Sha256(
    const QByteArray& password, const QByteArray& salt, int iterations, qsizetype length);

// AES-256-CBC with PKCS#7 padding. Nothing unless the key is 32 bytes and the IV 16 bytes; decrypting
// also gives nothing for a ciphertext that is empty, not whole blocks, or badly padded.
constexpr qsizetype kAesBlockLength = 16;
std::optional<QByteArray> aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext);
std::optional<QByteArray> aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& ciphertext);

// ECDSA on P-256 with raw keys: the private key is the 32-byte big-endian scalar, the public key
// the 64 bytes of X then Y. A scalar that is not in 1 ..< n is refused.
constexpr qsizetype kP256PrivateKeyLength = 32;
constexpr qsizetype kP256PublicKeyLength = 64;
std::optional<QByteArray> p256GeneratePrivateKey();
std::optional<QByteArray> p256PublicKey(const QByteArray& privateKey);
// Signs SHA-256 of `message`; the signature is DER (ECDSA-Sig-Value).
std::optional<QByteArray> p256SignSha256(const QByteArray& privateKey, const QByteArray& message);

// ECDH on P-256: the 32-byte X coordinate shared by `privateKey` and the peer's raw public key.
// Nothing for a point that is not on the curve.
std::optional<QByteArray> p256SharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey);

// Ed25519 with raw keys: the private key is the 32-byte seed, the public key 32 bytes, a signature
// 64 bytes. Nothing (or false) for a key or signature of another length or that does not parse.
constexpr qsizetype kEd25519KeyLength = 32;
constexpr qsizetype kEd25519SignatureLength = 64;
std::optional<QByteArray> ed25519PublicKey(const QByteArray& privateKey);
std::optional<QByteArray> ed25519Sign(const QByteArray& privateKey, const QByteArray& message);
bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// HKDF with SHA-256 (RFC 5869), extract then expand; `length` up to 255 × 32 bytes.
std::optional<QByteArray> hkdfSha256(
    const QByteArray& secret, const QByteArray& salt, const QByteArray& info, qsizetype length);

} // namespace Crypto
