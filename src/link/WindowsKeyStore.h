#pragma once

#include "link/WindowsKeys.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Keychain;
class SettingsStore;

// The Windows link's keychain items "win-key" and "win-code" and what is read from them: the
// keys, the connection code, and sealing and opening under the stored keys. Nothing of the keys
// is kept between calls.
class WindowsKeyStore
{
public:
    static inline const QString keyAccount = QStringLiteral("win-key");
    static inline const QString codeAccount = QStringLiteral("win-code");
    static inline const QString updateCodeKey = QStringLiteral("updateCode");

    // `keychain` holds the two items; `standardDefaults` is read for the update code.
    WindowsKeyStore(Keychain& keychain, const SettingsStore& standardDefaults);

    std::optional<QByteArray> readWindowsKeychain(const QString& account) const;
    // Replaces the item (remove, then add). False when the add did not succeed.
    bool writeWindowsKeychain(const QString& account, const QByteArray& data);

    // Present only while "win-key" holds exactly 80 bytes.
    std::optional<WindowsKeys> windowsKeys() const;
    // "win-code" when it is non-empty UTF-8; else the update code trimmed of spaces
    // (any Unicode space separator) and tabs; else "".
    QString connectionCode() const;
    bool windowsLinkReady() const;

    std::optional<QByteArray> sealForWindows(const QByteArray& plaintext) const;
    std::optional<QByteArray> openFromWindows(const QByteArray& blob) const;

    // Derives new keys from the password off the main thread and stores them as "win-key". When the
    // derivation fails nothing is written and WindowsLinkException(keyDerivationFailed) is thrown;
    // a failed keychain write throws keychainWriteFailed.
    QCoro::Task<WindowsKeys> storeNewKeys(QString password, WindowsKeyDerivation derive = &deriveWindowsKey);

private:
    Keychain& m_keychain;
    const SettingsStore& m_defaults;
};
