/*
 * Reads and replaces the link's keychain items and seals or opens data under the stored keys. Each
 * call reads the keychain afresh, so replaced or removed keys take effect with the next call.
 * Without a usable key record, sealing and opening give nothing.
 */
#include "link/WindowsKeyStore.h"

#include "link/ConnectionCode.h"
#include "link/LockedBlob.h"
#include "platform/files/SettingsStore.h"
#include "platform/secrets/Keychain.h"
#include "shared/Text.h"

#include <QStringDecoder>

WindowsKeyStore::WindowsKeyStore(Keychain& keychain, const SettingsStore& standardDefaults)
    : m_keychain(keychain)
    , m_defaults(standardDefaults)
{ }

std::optional<QByteArray> WindowsKeyStore::readWindowsKeychain(const QString& account) const
{
    const Keychain::Lookup lookup = m_keychain.find(account);
    // Any status but success gives nothing, so callers can't tell a missing item from one that
    // couldn't be read.
    if (lookup.status != Keychain::Status::success) {
        return std::nullopt;
    }
    return lookup.data;
}

bool WindowsKeyStore::writeWindowsKeychain(const QString& account, const QByteArray& data)
{
    // Removed first so that add() doesn't meet an existing item. The result is ignored, since
    // there may be nothing to remove.
    m_keychain.remove(account);
    return m_keychain.add(account, data) == Keychain::Status::success;
}

std::optional<WindowsKeys> WindowsKeyStore::windowsKeys() const
{
    const auto record = readWindowsKeychain(keyAccount);
    return record ? WindowsKeys::fromRecord(*record) : std::nullopt;
}

QString WindowsKeyStore::connectionCode() const
{
    if (const auto stored = readWindowsKeychain(codeAccount); stored && !stored->isEmpty()) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Decoding happens on the conversion to QString, so hasError() must be asked after this
        // line. Invalid UTF-8 falls through to the update code.
        QString code = decoder.decode(*stored);
        if (!decoder.hasError() && !code.isEmpty()) {
            return code;
        }
    }
    const auto updateCode = m_defaults.value(updateCodeKey);
    // Only a value stored as a string counts; other types aren't converted.
    if (updateCode && updateCode->typeId() == QMetaType::QString) {
        return trimmedConnectionCode(updateCode->toString());
    }
    return {};
}

bool WindowsKeyStore::windowsLinkReady() const
{
    // Both halves are needed: the keys to seal and open, and a connection code.
    return windowsKeys().has_value() && !connectionCode().isEmpty();
}

std::optional<QByteArray> WindowsKeyStore::sealForWindows(const QByteArray& plaintext) const
{
    const auto keys = windowsKeys();
    return keys ? LockedBlob::seal(*keys, plaintext) : std::nullopt;
}

std::optional<QByteArray> WindowsKeyStore::openFromWindows(const QByteArray& blob) const
{
    const auto keys = windowsKeys();
    return keys ? LockedBlob::open(*keys, blob) : std::nullopt;
}

QCoro::Task<WindowsKeys> WindowsKeyStore::storeNewKeys(QString password, WindowsKeyDerivation derive)
{
    // Derive first: a failure leaves the stored record (and so the link) exactly as it was.
    auto making = makeWindowsKeys(std::move(password), derive); // a named local, as g++ 12 needs
    const WindowsKeys keys = co_await making;
    if (!writeWindowsKeychain(keyAccount, keys.record())) {
        throw WindowsLinkException(WindowsLinkError::keychainWriteFailed);
    }
    co_return keys;
}
