#pragma once

#include <QByteArray>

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
constexpr qsizetype kGcmNonceLength = 12;
constexpr qsizetype kGcmTagLength = 16;
bool isGcmKeyLength(qsizetype length);
std::optional<QByteArray> sealGcm(const QByteArray& key, const QByteArray& plaintext);
std::optional<QByteArray> sealGcm(const QByteArray& key, const QByteArray& plaintext, const QByteArray& nonce);
// Nothing when the key length is refused, the box is too short or the tag does not verify.
std::optional<QByteArray> openGcm(const QByteArray& key, const QByteArray& box);

} // namespace Crypto
