/*
 * Gives tests a WindowsRelay wired to fakes, and a second implementation of the blob format to
 * check it against. Both halves meet in linkKeys(): the fixture puts its record in the keychain
 * and seals with it, while OpensslPeer is handed linkPassword and the salt and derives the same
 * keys itself. Blobs travel to and from the peer as files in a temporary folder, and its exit
 * status tells whether it took them.
 */
#pragma once

#include "link/LockedBlob.h"
#include "link/RelayHttp.h"
#include "link/WindowsKeyStore.h"
#include "link/WindowsKeys.h"
#include "link/WindowsRelay.h"
#include "platform/secrets/Crypto.h"
#include "support/clock/SteppedClock.h"
#include "support/fakes/FakeKeychain.h"
#include "support/fakes/FakeLinkStore.h"
#include "support/fakes/FakeRelayServer.h"
#include "support/fakes/MemorySettingsStore.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Keys made from a password the openssl peer also knows, derived once for the whole program.
inline const QString linkPassword = QStringLiteral("창문 열쇠 Windows-8!");
inline const WindowsKeys& linkKeys()
{
    // Built on the first call and shared from then on, as the derivation is slow by design. The 64
    // derived bytes split into two keys of 32.
    static const WindowsKeys keys = [] {
        const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QByteArray derived = *deriveWindowsKey(linkPassword, salt);
        return WindowsKeys {salt, derived.left(32), derived.mid(32)};
    }();
    return keys;
}

// A linked Mac: keys and code in the keychain, a store with one vault, a relay on 127.0.0.1.
class LinkFixture : public ::testing::Test
{
public:
    LinkFixture()
    {
        // The members, relay among them, are constructed before this body runs: the entries are
        // there for a test's first call, but not while relay is being made.
        keychain.items().insert(WindowsKeyStore::keyAccount, linkKeys().record());
        keychain.items().insert(WindowsKeyStore::codeAccount, QByteArrayLiteral("ABC+1&2"));
        defaults.setValue(WindowsRelay::baseAddressKey, server.baseAddress());
        store.m_vaults = {home, shared};
        store.m_me = QStringLiteral("엄마");
        store.m_myVault = home;
    }

    // Runs the event loop until `condition` holds; the deadline only guards against a hang.
    static bool until(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

    static Item item(const QString& title, const VaultInfo& vault)
    {
        Item made(title);
        made.id = QUuid::createUuid();
        made.vaultID = vaultKey(vault);
        // The half second shows up a step that rounds the time to whole seconds.
        made.modified = Date::fromUnix(1'700'000'000.5);
        return made;
    }

    // Each call draws a fresh IV, so two blobs of the same plain text differ and can be compared
    // only once opened.
    QByteArray sealed(const QByteArray& plain) const { return *LockedBlob::seal(linkKeys(), plain); }

    const VaultInfo home {QStringLiteral("엄마"), {QStringLiteral("vault-mom"), QStringLiteral("_owner")}};
    const VaultInfo shared {QStringLiteral("공용"), {QStringLiteral("vault-home"), QStringLiteral("_dad")}, true};

    // The order matters: members are constructed from the top down, and relay, the last, takes
    // ones above it. Whatever else it comes to need has to stand before it.
    FakeKeychain keychain;
    MemorySettingsStore defaults;
    WindowsKeyStore keys {keychain, defaults};
    FakeLinkStore store;
    FakeRelayServer server;
    NetworkRelayHttp http {NetworkHttpClient::LoopbackHttp::allowedForTests};
    SteppedClock clock;
    QString machine = QStringLiteral("부엌 컴퓨터");
    // The name is read at each call, so a test can change machine after the relay is made.
    WindowsRelay relay {store, keys, defaults, http, clock, [this] { return machine; }};
};

// The openssl command-line tool in the role of the Windows companion.
class OpensslPeer
{
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(); }

    // The opened bytes, or nothing when the peer refused the blob.
    std::optional<QByteArray> open(const QByteArray& blob)
    {
        const QString in = write(QStringLiteral("in.blob"), blob);
        const QString out = dir.filePath(QStringLiteral("out.bin"));
        if (run({QStringLiteral("open"), linkPassword, in, out}) != 0) {
            return std::nullopt;
        }
        return read(out);
    }
    QByteArray seal(const QByteArray& plain)
    {
        const QString in = write(QStringLiteral("in.bin"), plain);
        const QString out = dir.filePath(QStringLiteral("out.blob"));
        // The peer derives its keys from the password and this salt. Handing it the salt of
        // linkKeys() brings both sides to the same keys without passing a key.
        run({QStringLiteral("seal"), linkPassword, QString::fromLatin1(linkKeys().salt.toHex()), in, out});
        return read(out);
    }

private:
    // Returns -1 when the peer did not start, crashed or overran two minutes. A script's own exit
    // codes run from 0 to 255, so the two cannot be confused.
    int run(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(QLT_SOURCE_DIR "/tests/link/peers/locked_blob_openssl.sh"), arguments);
        if (!process.waitForFinished(120000)) {
            process.kill();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString write(const QString& name, const QByteArray& data)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(data);
        return file.fileName();
    }
    QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};
