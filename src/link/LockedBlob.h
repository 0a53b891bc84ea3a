#pragma once

#include "link/WindowsKeys.h"

#include <QByteArray>
#include <optional>

// The locked blob that carries everything between this Mac and the Windows companion:
//   "QLTW1" | salt (16) | IV (16) | AES-256-CBC/PKCS#7 ciphertext (n) | HMAC-SHA256 tag (32)
// The tag covers every byte before it. The layout is read by the companion: keep it exactly.
namespace LockedBlob {

inline const QByteArray windowsMagic = QByteArrayLiteral("QLTW1");
constexpr qsizetype ivLength = 16;
constexpr qsizetype tagLength = 32;
constexpr qsizetype headerLength = 5 + WindowsKeys::saltLength + ivLength; // 37

// AES-256-CBC with PKCS#7 padding: operation 0 encrypts, 1 decrypts. Nothing for another
// operation, a key that is not 32 bytes, an IV that is not 16 bytes, or a ciphertext that does not
// decrypt to well-padded plaintext.
enum CbcOperation : int
{
    encrypt = 0,
    decrypt = 1
};
std::optional<QByteArray> aesCBC(int operation, const QByteArray& data, const QByteArray& key, const QByteArray& iv);

// A blob under the keys with a fresh random IV; nothing when the keys are not whole.
std::optional<QByteArray> seal(const WindowsKeys& keys, const QByteArray& plaintext);

// The plaintext, or nothing when the blob is too short, has another magic, or its tag does not
// verify (checked in constant time, before anything is decrypted), or its ciphertext does not
// decrypt. The salt field is not compared: the keys decide.
std::optional<QByteArray> open(const WindowsKeys& keys, const QByteArray& blob);

} // namespace LockedBlob
