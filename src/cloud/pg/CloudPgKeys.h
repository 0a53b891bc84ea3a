#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The keys of the household server, all made and opened on the client.
//
// - Every member has a P-256 key pair. The private key is stored on the server sealed with
//   AES-256-GCM under a key derived from the member's password: PBKDF2-SHA256 with a random salt of
//   its own, then HKDF with a context naming the purpose and the role. The server's SCRAM verifier
//   uses another salt and another derivation, so it opens nothing.
// - Every zone has a random 256-bit key, stored once per member who may read the zone, wrapped for
//   that member's public key (ephemeral ECDH, HKDF, AES-256-GCM), bound to the zone.
// - Encrypted values are sealed under the zone key (see CloudPgStore).
namespace CloudPgKeys {

inline constexpr int kIterations = 600000;
// The server's SCRAM-SHA-256 verifier is PBKDF2-SHA256 too: a guess against it costs as much as one
// against the sealed private key.
inline constexpr int kScramIterations = 600000;

struct MemberKeys
{
    QByteArray privateKey;
    QByteArray publicKey;
    // What the server keeps.
    QByteArray salt;
    int iterations = kIterations;
    QByteArray wrappedPrivateKey;
};

// A new key pair, sealed for the server.
MemberKeys makeMemberKeys(const QString& role, const QByteArray& password);
// A key pair sealed again, under a new password and a new salt.
MemberKeys sealMemberKeys(
    const QString& role, const QByteArray& password, const QByteArray& privateKey, const QByteArray& publicKey);
// Nothing when the password or the stored material is not the one the keys were sealed with.
std::optional<QByteArray> openPrivateKey(
    const QString& role, const QByteArray& password, const QByteArray& salt, int iterations, const QByteArray& wrapped);

// The SCRAM-SHA-256 verifier of a password ("SCRAM-SHA-256$iterations:salt$stored:server"), made on
// this side so that neither the password nor the iteration count is the server's to choose. The
// password is prepared as libpq prepares it when it signs in (SASLprep).
QByteArray scramVerifier(const QByteArray& password, int iterations = kScramIterations);

// `context` names the zone (owner's user record name and zone name).
QByteArray wrapZoneKey(const QByteArray& zoneKey, const QByteArray& recipientPublicKey, const QByteArray& context);
std::optional<QByteArray> unwrapZoneKey(
    const QByteArray& wrapped, const QByteArray& privateKey, const QByteArray& publicKey, const QByteArray& context);

} // namespace CloudPgKeys
