/*
 * Puts OpenSSL's digests, HMAC, AES, P-256 and Ed25519 behind functions on QByteArray, and builds
 * PBKDF2 and HKDF on top of them. A sealed GCM box is nonce, ciphertext, tag in that order, and
 * the whole-buffer, in-place and piecewise functions all keep to that layout. The sealing, opening
 * and key functions report bad lengths and failed OpenSSL calls as false or nullopt, while a
 * failed digest, HMAC or random generator ends the process. An open writes text before the tag is
 * checked, so its output counts only once the function has succeeded.
 */
#include "platform/secrets/Crypto.h"

#include "host/common/GcmCipher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

namespace Crypto {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

QByteArray digest(const EVP_MD* md, const QByteArray& data)
{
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
    // An empty key is passed as the address of a real byte with length 0, so HMAC gets a valid
    // pointer in that case too.
    const unsigned char* keyBytes = key.isEmpty() ? &empty : bytes(key);
    if (!HMAC(md, keyBytes, int(key.size()), bytes(data), size_t(data.size()), bytes(out), &length)) {
        std::abort();
    }
    return out;
}

const EVP_CIPHER* gcmCipher(qsizetype keyLength)
{
    // A negative length would turn into a huge one as size_t, so it is refused first. Null stands
    // for a key length that has no cipher.
    return keyLength < 0 ? nullptr : GcmCipher::forKeyLength(std::size_t(keyLength));
}

} // namespace

QByteArray randomBytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    // The buffer starts uninitialized, so returning it after a failure would hand out leftover
    // memory as a key or nonce. Ending the process spares each caller that check. A count of 0
    // gives an empty array without a call.
    if (count > 0 && RAND_bytes(bytes(out), int(count)) != 1) {
        std::fputs("qltpass: the system random generator failed\n", stderr);
        std::abort();
    }
    return out;
}

QByteArray sha1(const QByteArray& data)
{
    return digest(EVP_sha1(), data);
}
QByteArray sha256(const QByteArray& data)
{
    return digest(EVP_sha256(), data);
}
QByteArray sha512(const QByteArray& data)
{
    return digest(EVP_sha512(), data);
}
QByteArray hmacSha1(const QByteArray& key, const QByteArray& data)
{
    return hmac(EVP_sha1(), key, data);
}
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    return hmac(EVP_sha256(), key, data);
}
QByteArray hmacSha512(const QByteArray& key, const QByteArray& data)
{
    return hmac(EVP_sha512(), key, data);
}

// The time taken does not show where the contents first differ. Arrays of different length return
// at once, so the length itself is not hidden.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

bool isGcmKeyLength(qsizetype length)
{
    return gcmCipher(length) != nullptr;
}

// Draws a new nonce for each call, so sealing the same text twice gives different boxes.
std::optional<QByteArray> sealGcm(const QByteArray& key, const QByteArray& plaintext)
{
    return sealGcm(key, plaintext, randomBytes(kGcmNonceLength));
}

// The caller answers for the nonce: GCM loses both secrecy and authenticity when one is used twice
// under the same key.
std::optional<QByteArray> sealGcm(const QByteArray& key, const QByteArray& plaintext, const QByteArray& nonce)
{
    QByteArray out;
    if (!sealGcmInto(key, plaintext, nonce, out)) {
        return std::nullopt;
    }
    return out;
}

bool sealGcmInto(const QByteArray& key, const QByteArray& plaintext, QByteArray& out)
{
    return sealGcmInto(key, plaintext, randomBytes(kGcmNonceLength), out);
}

// A wrong key or nonce length leaves `out` as it was. A later failure leaves it resized and partly
// written, so its content means nothing after false.
bool sealGcmInto(const QByteArray& key, const QByteArray& plaintext, const QByteArray& nonce, QByteArray& out)
{
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    if (!cipher || nonce.size() != kGcmNonceLength) {
        return false;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // Shrinking keeps the buffer's room, so a kept buffer is written again in place.
    out.resize(kGcmNonceLength + plaintext.size() + kGcmTagLength);
    // The nonce is not secret and travels in front of the ciphertext, where the open functions
    // look for it.
    std::memcpy(out.data(), nonce.constData(), size_t(kGcmNonceLength));
    unsigned char* cipherText = bytes(out) + kGcmNonceLength;
    int length = 0;
    int finalLength = 0;
    // GCM adds no padding: the update gives as many bytes as it takes and the final step gives
    // none. The tag's place therefore follows from the plaintext's size, and 100 bytes of text put
    // it 100 bytes after the ciphertext's start. The tag can be fetched only after the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(ctx.get(), cipherText, &length, bytes(plaintext), int(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kGcmTagLength), cipherText + plaintext.size())
            != 1) {
        return false;
    }
    return true;
}

// The class only declares this type. The sealer's constructors and destructor must stay below the
// definition, because unique_ptr needs the complete type to delete it.
struct GcmSealer::Cipher
{
    CipherCtx ctx {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
};

GcmSealer::GcmSealer(const QByteArray& key, QByteArray& room, qsizetype piece, Sealed sealed)
    : GcmSealer(key, randomBytes(kGcmNonceLength), room, piece, std::move(sealed))
{ }

// Seals a text that arrives in parts. add() gathers it in m_room, flush() encrypts each full piece
// there, and finish() sends the rest and the tag. m_sealed receives the nonce, the ciphertext
// pieces and the tag in that order, which joined make the same box as sealGcm for that key, nonce
// and text. When m_sealed returns false, sealing stops.
GcmSealer::GcmSealer(const QByteArray& key, const QByteArray& nonce, QByteArray& room, qsizetype piece, Sealed sealed)
    : m_cipher(std::make_unique<Cipher>())
    , m_room(room)
    , m_piece(std::max<qsizetype>(piece, 16))
    , m_sealed(std::move(sealed))
{
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    EVP_CIPHER_CTX* ctx = m_cipher->ctx.get();
    if (!cipher || nonce.size() != kGcmNonceLength || !ctx
        || EVP_EncryptInit_ex(ctx, cipher, nullptr, bytes(key), bytes(nonce)) != 1) {
        return;
    }
    // A piece is at least 16 bytes because finish() writes the tag into the same room, and a GCM
    // tag is at most 16 bytes long. A requested piece of 5 becomes 16.
    m_room.resize(m_piece);
    m_ok = m_sealed(QByteArrayView(nonce));
}

GcmSealer::~GcmSealer()
{
    // A sealer dropped before finish() may still hold text that was gathered but not encrypted.
    // Pieces already flushed were overwritten by their ciphertext, so just the filled part needs
    // clearing.
    if (m_filled > 0) {
        OPENSSL_cleanse(m_room.data(), size_t(m_filled));
    }
}

bool GcmSealer::add(QByteArrayView part)
{
    // With a piece of 16 and 10 bytes gathered, a part of 30 is split: 6 bytes fill the piece and
    // are flushed, 16 more are flushed, and 8 wait for the next call. A full piece is flushed at
    // once, so after a successful call m_filled is below m_piece and there is room for more.
    while (m_ok && !part.isEmpty()) {
        const qsizetype taken = std::min(part.size(), m_piece - m_filled);
        std::memcpy(m_room.data() + m_filled, part.data(), size_t(taken));
        m_filled += taken;
        part = part.sliced(taken);
        if (m_filled == m_piece) {
            m_ok = flush();
        }
    }
    return m_ok;
}

bool GcmSealer::flush()
{
    unsigned char* text = bytes(m_room);
    int length = 0;
    // In place: the piece's text becomes its ciphertext (GCM gives every byte at once).
    const bool encrypted
        = EVP_EncryptUpdate(m_cipher->ctx.get(), text, &length, text, int(m_filled)) == 1 && length == int(m_filled);
    // The text is cleared here because m_filled drops to zero, after which the destructor no
    // longer knows of it.
    if (!encrypted) {
        OPENSSL_cleanse(text, size_t(m_filled));
        m_filled = 0;
        return false;
    }
    // Reset before the ciphertext is handed on, so even when m_sealed refuses it, these bytes no
    // longer count as waiting text.
    m_filled = 0;
    return m_sealed(QByteArrayView(m_room.constData(), length));
}

// Call it once, after the last add(): the final step closes the context, and no more text can be
// encrypted with it. An empty text still gives a nonce and a tag. Without a true result the pieces
// already handed on are not a complete box.
bool GcmSealer::finish()
{
    if (!m_ok || (m_filled > 0 && !flush())) {
        return m_ok = false;
    }
    unsigned char* out = bytes(m_room);
    int length = 0;
    // The room can be reused for the tag because the last piece has been handed on by now. GCM's
    // final step adds no bytes, so any other length counts as a failure.
    m_ok = EVP_EncryptFinal_ex(m_cipher->ctx.get(), out, &length) == 1 && length == 0
        && EVP_CIPHER_CTX_ctrl(m_cipher->ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kGcmTagLength), out) == 1
        && m_sealed(QByteArrayView(m_room.constData(), kGcmTagLength));
    return m_ok;
}

std::optional<QByteArray> openGcm(const QByteArray& key, const QByteArray& box)
{
    return openGcm(key, box, 0);
}

std::optional<QByteArray> openGcm(const QByteArray& key, const QByteArray& box, qsizetype spare)
{
    QByteArray out;
    if (!openGcmInto(key, box, spare, out)) {
        return std::nullopt;
    }
    return out;
}

// `spare` reserves room behind the text, so the caller can append that many bytes without the
// buffer moving. After false, `out` may hold text whose tag did not match and must not be used.
bool openGcmInto(const QByteArray& key, const QByteArray& box, qsizetype spare, QByteArray& out)
{
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    // An empty text is allowed: a box of exactly nonce and tag passes. Anything shorter would make
    // textLength negative.
    if (!cipher || box.size() < kGcmNonceLength + kGcmTagLength) {
        return false;
    }
    const qsizetype textLength = box.size() - kGcmNonceLength - kGcmTagLength;
    const unsigned char* nonce = bytes(box);
    const unsigned char* cipherText = nonce + kGcmNonceLength;
    // Copied because the call that sets the tag takes a non-const pointer, while the box is const.
    QByteArray tag = box.right(kGcmTagLength);
    out.reserve(textLength + spare);
    out.resize(textLength);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // The tag may be set at any point before the final step, which compares it with the one
    // computed from the ciphertext.
    return ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), bytes(out), &length, cipherText, int(textLength)) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kGcmTagLength), tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), bytes(out) + length, &finalLength) == 1;
}

// On success the text lies inside the box, behind the nonce and before the tag; the box keeps its
// size and the caller has to skip both. Once decryption has begun the ciphertext is overwritten,
// so a failed box cannot be tried again with another key.
bool openGcmInPlace(const QByteArray& key, QByteArray& box)
{
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    if (!cipher || box.size() < kGcmNonceLength + kGcmTagLength) {
        return false;
    }
    const qsizetype textLength = box.size() - kGcmNonceLength - kGcmTagLength;
    unsigned char* start = bytes(box); // detaches a shared buffer before anything is overwritten
    unsigned char* text = start + kGcmNonceLength;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // GCM decrypts a buffer onto itself; only partly overlapping buffers are refused.
    return ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), start) == 1
        && EVP_DecryptUpdate(ctx.get(), text, &length, text, int(textLength)) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kGcmTagLength), text + textLength) == 1
        && EVP_DecryptFinal_ex(ctx.get(), text + length, &finalLength) == 1;
}

// Decrypts into `out`, which must have room for the whole text, and reports the bytes finished so
// far after each piece. A text of 10 bytes in pieces of 4 gives ready(4), ready(8) and ready(10).
// These calls come before the tag is checked, so whatever `ready` starts must be thrown away when
// the function returns false. An empty text makes no call, yet its tag is still checked.
bool openGcmInPieces(const QByteArray& key, const QByteArray& box, char* out, qsizetype piece,
    const std::function<void(qsizetype)>& ready)
{
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    if (!cipher || box.size() < kGcmNonceLength + kGcmTagLength || piece <= 0) {
        return false;
    }
    const qsizetype textLength = box.size() - kGcmNonceLength - kGcmTagLength;
    const unsigned char* nonce = bytes(box);
    const unsigned char* cipherText = nonce + kGcmNonceLength;
    auto* const text = reinterpret_cast<unsigned char*>(out);
    QByteArray tag = box.right(kGcmTagLength);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, bytes(key), nonce) != 1) {
        return false;
    }
    qsizetype done = 0;
    while (done < textLength) {
        const qsizetype length = std::min(piece, textLength - done);
        int written = 0;
        // GCM gives one byte for each byte taken. Another count would shift the following pieces,
        // so it ends the work.
        if (EVP_DecryptUpdate(ctx.get(), text + done, &written, cipherText + done, int(length)) != 1
            || written != int(length)) {
            return false;
        }
        done += length;
        ready(done);
    }
    int finalLength = 0;
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kGcmTagLength), tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), text + done, &finalLength) == 1;
}

// Clears this array's own bytes and keeps its size. data() detaches a shared array first, so
// another QByteArray that shared the buffer keeps its content.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        // The C library's clearing, which the compiler keeps: a whole unsealed cache is cleared a
        // vector at a time, where OpenSSL's stores eight bytes at a time.
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    }
}

void prepareGcm()
{
    // An open with a key of the length the store makes, which is what finds the implementation.
    const QByteArray key(32, '\0');
    const QByteArray nonce(kGcmNonceLength, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (ctx) {
        // No data is decrypted, and the result is ignored because a later open reports its own
        // failure.
        EVP_DecryptInit_ex(ctx.get(), gcmCipher(key.size()), nullptr, bytes(key), bytes(nonce));
    }
}

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// OpenSSL's default padding applies, so encrypting always adds 1 to 16 bytes: 15 bytes become 16,
// and 16 become 32. Ciphertext is therefore a non-empty multiple of the block length, which is
// checked before decrypting. CBC carries no tag, so getting a result back does not prove that the
// key was right.
std::optional<QByteArray> aes256Cbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    if (key.size() != 32 || iv.size() != kAesBlockLength) {
        return std::nullopt;
    }
    if (!encrypt && (input.isEmpty() || input.size() % kAesBlockLength != 0)) {
        return std::nullopt;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // One block more than the input, since the padding can add a whole block. The true length is
    // known only after the final step, and the rest is cut off.
    QByteArray out(input.size() + kAesBlockLength, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1
        || EVP_CipherUpdate(ctx.get(), bytes(out), &length, bytes(input), int(input.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), bytes(out) + length, &finalLength) != 1) {
        return std::nullopt;
    }
    out.truncate(length + finalLength);
    return out;
}

// The order n of the P-256 group; a private scalar must lie in 1 ..< n.
const QByteArray& p256Order()
{
    static const QByteArray order
        = QByteArray::fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    return order;
}

bool isP256Scalar(const QByteArray& scalar)
{
    // The length is checked first because memcmp reads that many bytes. Both numbers are
    // big-endian and equally long, so comparing bytes compares their values; the count of zero
    // bytes rules out the scalar 0.
    return scalar.size() == kP256PrivateKeyLength && scalar.count('\0') != scalar.size()
        && std::memcmp(scalar.constData(), p256Order().constData(), size_t(kP256PrivateKeyLength)) < 0;
}

// Reads a raw scalar through its SEC 1 form, which has OpenSSL compute the public point as well.
PKey p256Key(const QByteArray& privateKey)
{
    if (!isP256Scalar(privateKey)) {
        return PKey(nullptr, &EVP_PKEY_free);
    }
    // The bytes around the key fit a key of exactly 32 bytes, which the check above has made sure
    // of.
    QByteArray der
        = QByteArray::fromHex("30310201010420") + privateKey + QByteArray::fromHex("a02bca3158fb7a5b34f1b3d0");
    const unsigned char* cursor = bytes(der);
    PKey key(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &cursor, long(der.size())), &EVP_PKEY_free);
    // The encoding holds a copy of the private key, so it is cleared whether or not the parse
    // succeeded.
    OPENSSL_cleanse(der.data(), size_t(der.size()));
    return key;
}

} // namespace

std::optional<QByteArray> pbkdf2Sha256(
    const QByteArray& password, const QByteArray& salt, int iterations, qsizetype length)
{
    if (iterations <= 0 || length <= 0) {
        return std::nullopt;
    }
    // OpenSSL's own PBKDF2 copies its HMAC contexts, with an allocation each, at every one of the
    // 600,000 rounds. Here the two padded key states are made once and copied as plain structs,
    // which takes about a third of the time; tests hold it to OpenSSL's answer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    unsigned char key[SHA256_CBLOCK] {};
    // HMAC's key rule: a password longer than the 64-byte block is replaced by its hash, and a
    // shorter one is filled up with the zeros `key` starts with. One of exactly 64 bytes is used
    // as it is.
    if (password.size() > SHA256_CBLOCK) {
        SHA256(bytes(password), size_t(password.size()), key);
    } else {
        std::memcpy(key, password.constData(), size_t(password.size()));
    }
    unsigned char pad[SHA256_CBLOCK];
    // `inner` and `outer` hold the hash after one block of padded key. Each HMAC below starts from
    // copies of them, so they must not be changed once they are set up.
    SHA256_CTX inner;
    SHA256_CTX outer;
    for (int i = 0; i < SHA256_CBLOCK; ++i) {
        pad[i] = key[i] ^ 0x36;
    }
    SHA256_Init(&inner);
    SHA256_Update(&inner, pad, sizeof pad);
    for (int i = 0; i < SHA256_CBLOCK; ++i) {
        pad[i] = key[i] ^ 0x5c;
    }
    SHA256_Init(&outer);
    SHA256_Update(&outer, pad, sizeof pad);

    QByteArray out(length, Qt::Uninitialized);
    unsigned char u[SHA256_DIGEST_LENGTH];
    unsigned char t[SHA256_DIGEST_LENGTH];
    SHA256_CTX c;
    // The outer half of an HMAC: it takes the inner hash from u and leaves the finished HMAC
    // there, ready to be the next round's input.
    const auto hmacRound = [&] {
        c = outer;
        SHA256_Update(&c, u, sizeof u);
        SHA256_Final(u, &c);
    };
    qsizetype written = 0;
    // Each block gives 32 bytes and is computed on its own. A length of 40 takes all of block 1
    // and the first 8 bytes of block 2, at twice the rounds of a single block.
    for (quint32 block = 1; written < length; ++block) {
        // PBKDF2 numbers its blocks from 1 and appends the number to the salt as four bytes,
        // highest first. Block 1 is 0, 0, 0, 1.
        const unsigned char index[4]
            = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        c = inner;
        SHA256_Update(&c, salt.constData(), size_t(salt.size()));
        SHA256_Update(&c, index, sizeof index);
        SHA256_Final(u, &c);
        hmacRound();
        std::memcpy(t, u, sizeof t);
        // The first round, over salt and index, is already in t, so counting starts at 1 and a
        // single iteration skips the loop. Each further round hashes the previous u and is folded
        // into t by XOR.
        for (int round = 1; round < iterations; ++round) {
            c = inner;
            SHA256_Update(&c, u, sizeof u);
            SHA256_Final(u, &c);
            hmacRound();
            for (std::size_t k = 0; k < sizeof t; ++k) {
                t[k] ^= u[k];
            }
        }
        const qsizetype take = std::min<qsizetype>(length - written, qsizetype(sizeof t));
        std::memcpy(out.data() + written, t, size_t(take));
        written += take;
    }
#pragma GCC diagnostic pop
    // All of these come from the password, and the two key states alone would be enough to repeat
    // the derivation. OPENSSL_cleanse is used because a compiler may drop a plain memset on
    // variables that are not read again.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    OPENSSL_cleanse(&c, sizeof c);
    return out;
}

std::optional<QByteArray> aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext)
{
    return aes256Cbc(true, key, iv, plaintext);
}

std::optional<QByteArray> aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& ciphertext)
{
    return aes256Cbc(false, key, iv, ciphertext);
}

std::optional<QByteArray> p256GeneratePrivateKey()
{
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    BIGNUM* scalar = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1) {
        return std::nullopt;
    }
    QByteArray out(kP256PrivateKeyLength, Qt::Uninitialized);
    // The padded form matters: a scalar with leading zero bytes would otherwise come out shorter
    // than the fixed length that p256Key expects.
    const int written = BN_bn2binpad(scalar, bytes(out), int(out.size()));
    // Clears the number before freeing it, as it is a copy of the private key.
    BN_clear_free(scalar);
    if (written != kP256PrivateKeyLength || !isP256Scalar(out)) {
        return std::nullopt;
    }
    return out;
}

// OpenSSL gives the uncompressed point, a 0x04 byte followed by X and Y. The marker is checked and
// then dropped, so the result is X and Y alone, the form p256SharedSecret takes for its peer.
std::optional<QByteArray> p256PublicKey(const QByteArray& privateKey)
{
    PKey key = p256Key(privateKey);
    QByteArray point(1 + kP256PublicKeyLength, Qt::Uninitialized);
    size_t length = 0;
    if (!key
        || EVP_PKEY_get_octet_string_param(
               key.get(), OSSL_PKEY_PARAM_PUB_KEY, bytes(point), size_t(point.size()), &length)
            != 1
        || length != size_t(point.size()) || point.at(0) != 0x04) {
        return std::nullopt;
    }
    return point.mid(1);
}

std::optional<QByteArray> p256SignSha256(const QByteArray& privateKey, const QByteArray& message)
{
    PKey key = p256Key(privateKey);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    // The first EVP_DigestSign has no output buffer and only asks how much room a signature may
    // need.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length, bytes(message), size_t(message.size())) != 1) {
        return std::nullopt;
    }
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), bytes(signature), &length, bytes(message), size_t(message.size())) != 1) {
        return std::nullopt;
    }
    // The signature is DER-encoded, and its two numbers vary in length. The first call gave the
    // upper bound; the second has set `length` to the bytes really written.
    signature.truncate(qsizetype(length));
    return signature;
}

namespace {

// Raw private and public keys are equally long, so the length check cannot tell them apart.
// `isPrivate` must match what the bytes are.
PKey ed25519Key(const QByteArray& raw, bool isPrivate)
{
    if (raw.size() != kEd25519KeyLength) {
        return PKey(nullptr, &EVP_PKEY_free);
    }
    const auto* data = reinterpret_cast<const unsigned char*>(raw.constData());
    EVP_PKEY* key = isPrivate ? EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, data, size_t(raw.size()))
                              : EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, data, size_t(raw.size()));
    return PKey(key, &EVP_PKEY_free);
}

} // namespace

std::optional<QByteArray> ed25519PublicKey(const QByteArray& privateKey)
{
    const PKey key = ed25519Key(privateKey, true);
    QByteArray publicKey(kEd25519KeyLength, Qt::Uninitialized);
    size_t length = size_t(publicKey.size());
    // The public key is computed from the private one when the key is loaded, so it can be read
    // straight back.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), bytes(publicKey), &length) != 1
        || length != size_t(kEd25519KeyLength)) {
        return std::nullopt;
    }
    return publicKey;
}

std::optional<QByteArray> ed25519Sign(const QByteArray& privateKey, const QByteArray& message)
{
    const PKey key = ed25519Key(privateKey, true);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(kEd25519SignatureLength, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    // No digest is named because Ed25519 hashes the message itself, and OpenSSL refuses one here.
    // It also needs the whole message in a single call.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), bytes(signature), &length, bytes(message), size_t(message.size())) != 1
        || length != size_t(kEd25519SignatureLength)) {
        return std::nullopt;
    }
    return signature;
}

// False covers a key or signature of the wrong length as well as a signature that does not match;
// the caller cannot tell these apart.
bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    const PKey key = ed25519Key(publicKey, false);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return key && ctx && signature.size() == kEd25519SignatureLength
        && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(
               ctx.get(), bytes(signature), size_t(signature.size()), bytes(message), size_t(message.size()))
        == 1;
}

// Plain ECDH: both sides get the same 32 bytes from their own private key and the other's public
// key. The result is the X coordinate of a point and not evenly random, so it should go through a
// derivation such as hkdfSha256 before it serves as a key.
std::optional<QByteArray> p256SharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey)
{
    PKey key = p256Key(privateKey);
    if (!key || peerPublicKey.size() != kP256PublicKeyLength) {
        return std::nullopt;
    }
    // The peer's key comes as X and Y alone; OpenSSL wants the uncompressed marker in front.
    QByteArray point = QByteArray(1, char(0x04)) + peerPublicKey;
    char group[] = "prime256v1";
    // The parameters point into `group` and `point` without copying them, so both must live until
    // fromdata has run.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), size_t(point.size())),
        OSSL_PARAM_construct_end(),
    };
    using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
    PKeyCtx fromData(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* rawPeer = nullptr;
    if (!fromData || EVP_PKEY_fromdata_init(fromData.get()) != 1
        || EVP_PKEY_fromdata(fromData.get(), &rawPeer, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        return std::nullopt;
    }
    PKey peer(rawPeer, &EVP_PKEY_free);
    // fromdata takes any bytes; the point must be checked before it is used.
    PKeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, peer.get(), nullptr), &EVP_PKEY_CTX_free);
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        return std::nullopt;
    }
    PKeyCtx derive(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), &EVP_PKEY_CTX_free);
    QByteArray secret(32, Qt::Uninitialized);
    size_t length = size_t(secret.size());
    // The length goes in as the buffer's size and comes back as the bytes written; a result that
    // is not 32 bytes is refused.
    if (!derive || EVP_PKEY_derive_init(derive.get()) != 1 || EVP_PKEY_derive_set_peer(derive.get(), peer.get()) != 1
        || EVP_PKEY_derive(derive.get(), bytes(secret), &length) != 1 || length != 32) {
        return std::nullopt;
    }
    return secret;
}

// An empty salt counts as 32 zero bytes, as HKDF defines it. The extract step turns salt and
// secret into one key, and the expand step stretches that to the wanted length.
std::optional<QByteArray> hkdfSha256(
    const QByteArray& secret, const QByteArray& salt, const QByteArray& info, qsizetype length)
{
    // The block counter is a single byte, which limits the output to 255 blocks of 32 bytes, 8160
    // in all.
    if (length <= 0 || length > 255 * 32) {
        return std::nullopt;
    }
    // Extract, then expand block by block.
    const QByteArray prk = hmacSha256(salt.isEmpty() ? QByteArray(32, '\0') : salt, secret);
    QByteArray out;
    QByteArray block;
    for (int counter = 1; out.size() < length; ++counter) {
        // Each block hashes the one before it, then `info` and the counter; the first has no
        // predecessor, so `block` starts empty. A length of 42 takes two blocks, 64 bytes, of
        // which the last 22 are cut off.
        block = hmacSha256(prk, block + info + char(counter));
        out += block;
    }
    out.truncate(length);
    return out;
}

} // namespace Crypto
