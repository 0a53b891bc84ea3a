/*
 * Makes and opens the key material that lets members share encrypted zones. A member has a P-256
 * key pair whose private half is sealed under a key stretched from the password; a zone key is
 * sealed for one member through an ephemeral key agreement with that member's public key. Opening
 * either reverses the same derivation, so labels, salts and their order must stay identical on
 * both sides.
 */
#include "cloud/CloudPgKeys.h"

#include "platform/CloudError.h"
#include "platform/Crypto.h"

namespace {

// An empty result means refused parameters or a failed derivation; both callers test for it before
// using the key.
QByteArray passwordKey(const QString& role, const QByteArray& password, const QByteArray& salt, int iterations)
{
    // The iteration count stored on the server is never taken below our own.
    if (iterations < CloudPgKeys::kIterations || salt.size() < 16)
        return {};
    const auto stretched = Crypto::pbkdf2Sha256(password, salt, iterations, 32);
    if (!stretched)
        return {};
    // The explicit length 30 counts the 29 visible characters plus the final NUL, which a plain C
    // string conversion would drop. The role follows it, so equal passwords and salts still give
    // different keys for different roles.
    const auto key
        = Crypto::hkdfSha256(*stretched, salt, QByteArray("qltpass member private key v1\0", 30) + role.toUtf8(), 32);
    return key.value_or(QByteArray());
}

// Both public keys form the salt, ephemeral first, and the context enters the info, so a changed
// context or recipient yields another key.
QByteArray zoneWrapKey(const QByteArray& secret, const QByteArray& ephemeralPublic, const QByteArray& recipientPublic,
    const QByteArray& context)
{
    const auto key = Crypto::hkdfSha256(
        secret, ephemeralPublic + recipientPublic, QByteArray("qltpass zone key v1\0", 20) + context, 32);
    return key.value_or(QByteArray());
}

} // namespace

namespace CloudPgKeys {

MemberKeys makeMemberKeys(const QString& role, const QByteArray& password)
{
    MemberKeys keys;
    const auto privateKey = Crypto::p256GeneratePrivateKey();
    const auto publicKey = privateKey ? Crypto::p256PublicKey(*privateKey) : std::nullopt;
    if (!publicKey)
        throw CloudError(CloudErrorCode::internalError);
    keys.privateKey = *privateKey;
    keys.publicKey = *publicKey;
    keys.salt = Crypto::randomBytes(16);
    // Throws below if keys.iterations is under kIterations, as the key then comes back empty. The
    // 16-byte salt just meets the minimum.
    const QByteArray key = passwordKey(role, password, keys.salt, keys.iterations);
    const auto sealed = key.isEmpty() ? std::nullopt : Crypto::sealGcm(key, keys.privateKey);
    if (!sealed)
        throw CloudError(CloudErrorCode::internalError);
    keys.wrappedPrivateKey = *sealed;
    return keys;
}

// Gives nullopt both for refused parameters and for a failed decryption, so a caller cannot tell a
// wrong password from damaged data.
std::optional<QByteArray> openPrivateKey(
    const QString& role, const QByteArray& password, const QByteArray& salt, int iterations, const QByteArray& wrapped)
{
    const QByteArray key = passwordKey(role, password, salt, iterations);
    if (key.isEmpty())
        return std::nullopt;
    return Crypto::openGcm(key, wrapped);
}

// Each call makes a new ephemeral key, so wrapping one zone key twice gives different bytes. The
// result is the ephemeral public key followed by the sealed key.
QByteArray wrapZoneKey(const QByteArray& zoneKey, const QByteArray& recipientPublicKey, const QByteArray& context)
{
    const auto ephemeral = Crypto::p256GeneratePrivateKey();
    const auto ephemeralPublic = ephemeral ? Crypto::p256PublicKey(*ephemeral) : std::nullopt;
    const auto secret = ephemeral ? Crypto::p256SharedSecret(*ephemeral, recipientPublicKey) : std::nullopt;
    if (!ephemeralPublic || !secret)
        throw CloudError(CloudErrorCode::internalError);
    const auto sealed = Crypto::sealGcm(zoneWrapKey(*secret, *ephemeralPublic, recipientPublicKey, context), zoneKey);
    if (!sealed)
        throw CloudError(CloudErrorCode::internalError);
    return *ephemeralPublic + *sealed;
}

std::optional<QByteArray> unwrapZoneKey(
    const QByteArray& wrapped, const QByteArray& privateKey, const QByteArray& publicKey, const QByteArray& context)
{
    // left() returns the whole array when it is shorter, so a truncated input reads nothing out of
    // range and is turned away by the size test below. A length equal to the public key's is
    // refused too, since no sealed part follows.
    const QByteArray ephemeralPublic = wrapped.left(Crypto::kP256PublicKeyLength);
    const auto secret = Crypto::p256SharedSecret(privateKey, ephemeralPublic);
    if (wrapped.size() <= Crypto::kP256PublicKeyLength || !secret)
        return std::nullopt;
    const auto key = zoneWrapKey(*secret, ephemeralPublic, publicKey, context);
    auto opened = Crypto::openGcm(key, wrapped.mid(Crypto::kP256PublicKeyLength));
    // Zone keys are 32 bytes; something that decrypts to another length is not accepted as one.
    if (!opened || opened->size() != 32)
        return std::nullopt;
    return opened;
}

} // namespace CloudPgKeys
