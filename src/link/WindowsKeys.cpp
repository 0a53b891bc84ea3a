/*
 * Derives the link's keys from a password and converts them to and from the single record that is
 * stored. A fresh random salt goes into the derivation and is kept in the record beside the keys.
 * The derivation runs on a worker thread, and its output is cut into the encryption key and the
 * MAC key.
 */
#include "link/WindowsKeys.h"

#include "platform/secrets/Crypto.h"

#include <QtConcurrent/QtConcurrentRun>
#include <openssl/crypto.h>
#include <qcoro/qcorofuture.h>

std::optional<WindowsKeys> WindowsKeys::fromRecord(const QByteArray& record)
{
    // The exact length is required because the parts are cut by position, in the order record()
    // joins them; left() and mid() would silently return short parts.
    if (record.size() != recordLength) {
        return std::nullopt;
    }
    return WindowsKeys {
        record.left(saltLength), record.mid(saltLength, keyLength), record.mid(saltLength + keyLength, keyLength)};
}

QByteArray WindowsKeys::record() const
{
    return salt + encryptionKey + macKey;
}

QString userMessage(WindowsLinkError error)
{
    switch (error) {
    case WindowsLinkError::keyDerivationFailed:
        return QStringLiteral("Windows 연결 키를 만들지 못했어요. 다시 시도해 주세요.");
    case WindowsLinkError::keychainWriteFailed:
        return QStringLiteral("Windows 연결 키를 키 파일에 저장하지 못했어요.");
    }
    return {};
}

std::optional<QByteArray> deriveWindowsKey(const QString& password, const QByteArray& salt)
{
    QByteArray utf8 = password.toUtf8();
    // One derivation yields both keys, hence twice the key length.
    auto derived = Crypto::pbkdf2Sha256(utf8, salt, WindowsKeys::iterations, 2 * WindowsKeys::keyLength);
    // Wipes the UTF-8 copy made here; the caller's QString is not touched.
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    return derived;
}

QCoro::Task<WindowsKeys> makeWindowsKeys(QString password, WindowsKeyDerivation derive)
{
    // randomBytes aborts rather than hand out a predictable salt.
    const QByteArray salt = Crypto::randomBytes(WindowsKeys::saltLength);
    // Awaited as a named local: g++ 12 mishandles temporaries inside co_await.
    const auto job = [password, salt, derive] { return derive(password, salt); };
    auto running = QtConcurrent::run(job);
    const std::optional<QByteArray> derived = co_await running;
    // The length check ensures that both halves below are full keys, whatever function was passed
    // as `derive`.
    if (!derived || derived->size() != 2 * WindowsKeys::keyLength) {
        throw WindowsLinkException(WindowsLinkError::keyDerivationFailed);
    }
    co_return WindowsKeys {salt, derived->left(WindowsKeys::keyLength), derived->mid(WindowsKeys::keyLength)};
}
