/*
 * Tests how the link's keys and connection code are kept in the keychain, with the settings as a
 * second source for the code. Most tests put raw bytes into the fake keychain and read them back
 * through the store, or go the other way, which fixes the stored format. New keys come from a
 * password through a derivation function that can be swapped, so the tests can watch its thread or
 * make it fail. The link counts as ready only when both a valid key record and a code are there.
 */
#include "link/WindowsKeyStore.h"

#include "link/LockedBlob.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/Crypto.h"
#include "support/TempHome.h"
#include "support/fakes/FakeKeychain.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// Holds the keys or the error of one attempt; outcome() fills exactly one of the two.
struct Outcome
{
    std::optional<WindowsKeys> keys;
    std::optional<WindowsLinkError> error;
};

// QCoro 0.8's waitFor never returns when the task throws, so the error is caught inside a coroutine.
QCoro::Task<Outcome> outcome(QCoro::Task<WindowsKeys> task)
{
    try {
        const WindowsKeys keys = co_await task;
        co_return Outcome {keys, std::nullopt};
    } catch (const WindowsLinkException& error) {
        EXPECT_FALSE(error.message().isEmpty());
        co_return Outcome {std::nullopt, error.error()};
    }
}

// Runs the asynchronous call to its end on the test's event loop. Derivation defaults to the real
// function, and tests pass another to observe it or to make it fail.
Outcome storeNewKeys(WindowsKeyStore& store, const QString& password, WindowsKeyDerivation derive = &deriveWindowsKey)
{
    return QCoro::waitFor(outcome(store.storeNewKeys(password, derive)));
}

class WindowsKeyStoreTest : public ::testing::Test
{
protected:
    QMap<QString, QByteArray>& items() { return keychain.items(); }

    TempHome home;
    FakeKeychain keychain;
    SqliteSettingsStore defaults {home.filePath("defaults.sqlite")};
    WindowsKeyStore store {keychain, defaults};
};

// The record has no header or length field, so its size is the one thing that tells a key record
// from other data. Any other length must read as no keys, and sealing and opening must then refuse
// as well.
TEST_F(WindowsKeyStoreTest, OnlyAnEightyByteRecordCountsAsKeys)
{
    // A code is present throughout, so a link that is not ready can only be down to the key
    // record.
    items()[WindowsKeyStore::codeAccount] = "QLT-1234";
    for (qsizetype length : {0, 16, 79, 81, 160}) {
        items()[WindowsKeyStore::keyAccount] = Crypto::randomBytes(length);
        EXPECT_FALSE(store.windowsKeys()) << length;
        EXPECT_FALSE(store.windowsLinkReady()) << length;
        EXPECT_FALSE(store.sealForWindows("x")) << length;
        EXPECT_FALSE(store.openFromWindows(QByteArray(101, 'x'))) << length;
    }
    items().remove(WindowsKeyStore::keyAccount);
    EXPECT_FALSE(store.windowsKeys());

    const QByteArray record = Crypto::randomBytes(80);
    items()[WindowsKeyStore::keyAccount] = record;
    const auto keys = store.windowsKeys();
    ASSERT_TRUE(keys);
    // The record is plain concatenation: salt in bytes 0 to 15, encryption key in 16 to 47, MAC
    // key in 48 to 79, together 16 + 32 + 32 = 80. Changing the order would make stored records
    // yield wrong keys without any error on reading.
    EXPECT_EQ(keys->salt, record.left(16));
    EXPECT_EQ(keys->encryptionKey, record.mid(16, 32));
    EXPECT_EQ(keys->macKey, record.mid(48, 32));
    EXPECT_EQ(keys->record(), record);
    EXPECT_TRUE(store.windowsLinkReady());

    const auto blob = store.sealForWindows("스냅샷");
    ASSERT_TRUE(blob);
    // The blob carries the salt openly after its first five bytes, so the other side can derive
    // the same keys from the password.
    EXPECT_EQ(blob->mid(5, 16), record.left(16));
    EXPECT_EQ(store.openFromWindows(*blob), QByteArray("스냅샷"));
    EXPECT_EQ(LockedBlob::open(*keys, *blob), QByteArray("스냅샷"));
}

TEST_F(WindowsKeyStoreTest, EveryUnicodeSpaceAroundTheUpdateCodeIsTrimmed)
{
    // No-break space, ideographic space, en quad, narrow no-break space: all space separators.
    defaults.setValue(
        WindowsKeyStore::updateCodeKey, QString::fromUtf8("\u00a0\u3000 qlt-abc\u00a0Def\u2000\t\u202f\u3000"));
    // Only the ends are trimmed. The no-break space inside the code survives, and so does the
    // mixed case.
    EXPECT_EQ(store.connectionCode(), QString::fromUtf8("qlt-abc\u00a0Def"));
}

// The code in the keychain comes first, and the update code in the settings stands in when that
// one is absent, empty or not valid UTF-8. With neither, the result is an empty string.
TEST_F(WindowsKeyStoreTest, ConnectionCodeFallsBackToTheTrimmedUpdateCode)
{
    EXPECT_EQ(store.connectionCode(), QString());

    defaults.setValue(WindowsKeyStore::updateCodeKey, QStringLiteral(" \tqlt-abc Def\t "));
    EXPECT_EQ(store.connectionCode(), QStringLiteral("qlt-abc Def")); // its own case, spaces and tabs only
    defaults.setValue(WindowsKeyStore::updateCodeKey, QStringLiteral("\nX\n"));
    // Line breaks are not trimmed, unlike spaces and tabs.
    EXPECT_EQ(store.connectionCode(), QStringLiteral("\nX\n"));

    const struct
    {
        QByteArray stored;
        const char* expected;
    } cases[] = {
        {"QLT-STORED", "QLT-STORED"},
        {"", "fallback"},
        {"\xff\xfe", "fallback"}, // not UTF-8
        {"\xea\xb0\x80", "\xea\xb0\x80"},
    };
    defaults.setValue(WindowsKeyStore::updateCodeKey, QStringLiteral("fallback"));
    for (const auto& c : cases) {
        items()[WindowsKeyStore::codeAccount] = c.stored;
        EXPECT_EQ(store.connectionCode(), QString::fromUtf8(c.expected)) << c.stored.toHex().constData();
    }

    // Keys without any code are not ready.
    items().remove(WindowsKeyStore::codeAccount);
    defaults.remove(WindowsKeyStore::updateCodeKey);
    items()[WindowsKeyStore::keyAccount] = Crypto::randomBytes(80);
    EXPECT_TRUE(store.windowsKeys());
    // The keys alone do not make a link, since requests to the relay carry the code.
    EXPECT_FALSE(store.windowsLinkReady());
}

// Writing over an existing account must succeed and leave the new value. Failures in the keychain
// reach the caller as an empty optional on reading and as false on writing.
TEST_F(WindowsKeyStoreTest, WritingReplacesTheItem)
{
    items()[WindowsKeyStore::codeAccount] = "OLD";
    EXPECT_TRUE(store.writeWindowsKeychain(WindowsKeyStore::codeAccount, "NEW"));
    EXPECT_EQ(store.readWindowsKeychain(WindowsKeyStore::codeAccount), QByteArray("NEW"));
    keychain.script(FakeKeychain::Operation::find, Keychain::Status::failure);
    EXPECT_FALSE(store.readWindowsKeychain(WindowsKeyStore::codeAccount)); // a failed read counts as absent
    keychain.script(FakeKeychain::Operation::add, Keychain::Status::failure);
    EXPECT_FALSE(store.writeWindowsKeychain(WindowsKeyStore::codeAccount, "NEWER"));
}

// Atomic because the derivation writes it on another thread. It starts as true, so the check for
// false also fails if the derivation was never called.
std::atomic<bool> derivedOnMainThread {true};

std::optional<QByteArray> recordingDerivation(const QString& password, const QByteArray& salt)
{
    // The application object lives on the main thread, which makes its thread the one to compare
    // with.
    derivedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    return deriveWindowsKey(password, salt);
}

// Deriving a key from a password is slow by design, so it has to leave the event loop free. The
// timer counts its ticks while the test waits, and the recording function notes which thread it
// ran on.
TEST_F(WindowsKeyStoreTest, NewKeysAreDerivedOffTheMainThreadAndStored)
{
    // An older record is already in place, so the test also shows that new keys replace it.
    items()[WindowsKeyStore::keyAccount] = Crypto::randomBytes(80);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);

    const QString password = QStringLiteral("새 Windows 비밀번호");
    const auto made = storeNewKeys(store, password, &recordingDerivation);
    ASSERT_TRUE(made.keys);
    const WindowsKeys keys = *made.keys;
    EXPECT_FALSE(derivedOnMainThread);
    EXPECT_GT(ticks, 0); // the event loop kept running during the derivation

    EXPECT_EQ(items()[WindowsKeyStore::keyAccount], keys.record());
    // The derived bytes are cut in two: the first 32 become the encryption key and the next 32 the
    // MAC key. Deriving again with the stored salt has to give the same 64 bytes.
    EXPECT_EQ(keys.encryptionKey + keys.macKey, *deriveWindowsKey(password, keys.salt));
    EXPECT_EQ(store.windowsKeys(), keys);

    // Every password change draws a new salt.
    const WindowsKeys again = *storeNewKeys(store, password).keys;
    EXPECT_NE(again.salt, keys.salt);
    EXPECT_EQ(store.windowsKeys(), again);
}

std::optional<QByteArray> failingDerivation(const QString&, const QByteArray&)
{
    return std::nullopt;
}
// Reports success but returns 32 bytes where 64 are needed, so the length has to be checked apart
// from the empty result.
std::optional<QByteArray> shortDerivation(const QString&, const QByteArray&)
{
    return QByteArray(32, '\x01');
}

// The derived bytes must be checked before the keychain is touched. If the old record were removed
// first, a failed derivation would cost the user a working link. Comparing the counts of adds and
// removes also catches a remove followed by a restore, which the final content alone would hide.
TEST_F(WindowsKeyStoreTest, AFailedDerivationWritesNothing)
{
    const QByteArray previous = Crypto::randomBytes(80);
    items()[WindowsKeyStore::keyAccount] = previous;
    for (WindowsKeyDerivation derive : {&failingDerivation, &shortDerivation}) {
        const int adds = keychain.calls(FakeKeychain::Operation::add);
        const int removes = keychain.calls(FakeKeychain::Operation::remove);
        EXPECT_EQ(storeNewKeys(store, QStringLiteral("password"), derive).error, WindowsLinkError::keyDerivationFailed);
        EXPECT_EQ(keychain.calls(FakeKeychain::Operation::add), adds);
        EXPECT_EQ(keychain.calls(FakeKeychain::Operation::remove), removes);
        EXPECT_EQ(items()[WindowsKeyStore::keyAccount], previous);
    }
}

// Here the derivation works and the keychain refuses, which must be told apart from a failed
// derivation.
TEST_F(WindowsKeyStoreTest, AFailedKeychainWriteIsReported)
{
    keychain.script(FakeKeychain::Operation::add, Keychain::Status::failure);
    EXPECT_EQ(storeNewKeys(store, QStringLiteral("password")).error, WindowsLinkError::keychainWriteFailed);
    EXPECT_FALSE(store.windowsKeys());
}

} // namespace
