#pragma once

#include "platform/QltError.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

// The key material of the Windows link: a salt and the two keys derived from the user's Windows
// password. Its keychain record "win-key" is salt, encryption key, MAC key: exactly 80 bytes.
struct WindowsKeys
{
    static constexpr qsizetype saltLength = 16;
    static constexpr qsizetype keyLength = 32;
    static constexpr qsizetype recordLength = saltLength + 2 * keyLength;
    // The companion derives the same keys with the same count: part of the wire format.
    static constexpr int iterations = 600000;

    QByteArray salt;
    QByteArray encryptionKey;
    QByteArray macKey;

    friend bool operator==(const WindowsKeys&, const WindowsKeys&) = default;

    // Nothing unless the record is exactly 80 bytes.
    static std::optional<WindowsKeys> fromRecord(const QByteArray& record);
    QByteArray record() const;
};

enum class WindowsLinkError
{
    keyDerivationFailed,
    keychainWriteFailed
};

QString userMessage(WindowsLinkError error);

class WindowsLinkException : public QltError
{
public:
    explicit WindowsLinkException(WindowsLinkError error)
        : QltError("WindowsLinkError", int(error), userMessage(error))
        , m_error(error)
    { }
    WindowsLinkError error() const { return m_error; }

private:
    WindowsLinkError m_error;
};

// PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes exactly as typed, 600000 iterations, 64 bytes:
// the encryption key, then the MAC key. Nothing when the derivation fails; never a zero buffer.
std::optional<QByteArray> deriveWindowsKey(const QString& password, const QByteArray& salt);

// A derivation that may fail; tests put in one that does.
using WindowsKeyDerivation = std::optional<QByteArray> (*)(const QString& password, const QByteArray& salt);

// New keys for a password: a fresh random salt and the derivation, run on a worker thread so the
// window keeps drawing. Throws WindowsLinkException(keyDerivationFailed) when the derivation fails.
QCoro::Task<WindowsKeys> makeWindowsKeys(QString password, WindowsKeyDerivation derive = &deriveWindowsKey);
