#include "cloud/pg/CloudPgKeys.h"

#include "platform/cloud/CloudError.h"
#include "platform/secrets/Crypto.h"

namespace {

QByteArray passwordKey(const QString& role, const QByteArray& password, const QByteArray& salt, int iterations)
{
    // The iteration count stored on the server is never taken below our own.
    if (iterations < CloudPgKeys::kIterations || salt.size() < 16) {
        return {};
    }
    const auto stretched = Crypto::pbkdf2Sha256(password, salt, iterations, 32);
    if (!stretched) {
        return {};
    }
    const auto key
        = Crypto::hkdfSha256(*stretched, salt, QByteArray("qltpass member private key v1\0", 30) + role.toUtf8(), 32);
    return key.value_or(QByteArray());
}

QByteArray zoneWrapKey(const QByteArray& secret, const QByteArray& ephemeralPublic, const QByteArray& recipientPublic,
    const QByteArray& context)
{
    const auto key = Crypto::hkdfSha256(
        secret, ephemeralPublic + recipientPublic, QByteArray("qltpass zone key v1\0", 20) + context, 32);
    return key.value_or(QByteArray());
}

bool mappedToNothing(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) || (c >= 0x200B && c <= 0x200D)
        || c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

bool nonAsciiSpace(char32_t c)
{
    return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool prohibited(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xF8FF) || (c >= 0xFDD0 && c <= 0xFDEF)
        || (c & 0xFFFE) == 0xFFFE || c >= 0xF0000;
}

// SASLprep as libpq applies it: ASCII as it is; else spaces mapped, invisible characters dropped and
// NFKC; a password it would refuse is used as its bytes.
QByteArray saslPrepared(const QByteArray& password)
{
    bool ascii = true;
    for (char c : password) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
        }
    }
    const QString text = QString::fromUtf8(password);
    if (ascii || text.toUtf8() != password) {
        return password;
    }
    QString mapped;
    for (char32_t c : text.toUcs4()) {
        if (mappedToNothing(c)) {
            continue;
        }
        if (nonAsciiSpace(c)) {
            c = U' ';
        }
        mapped += QString::fromUcs4(&c, 1);
    }
    mapped = mapped.normalized(QString::NormalizationForm_KC);
    for (char32_t c : mapped.toUcs4()) {
        if (prohibited(c)) {
            return password;
        }
    }
    return mapped.toUtf8();
}

} // namespace

namespace CloudPgKeys {

QByteArray scramVerifier(const QByteArray& password, int iterations)
{
    const QByteArray salt = Crypto::randomBytes(16);
    const auto salted = Crypto::pbkdf2Sha256(saslPrepared(password), salt, iterations, 32);
    if (!salted) {
        throw CloudError(CloudErrorCode::internalError);
    }
    const QByteArray storedKey = Crypto::sha256(Crypto::hmacSha256(*salted, QByteArrayLiteral("Client Key")));
    const QByteArray serverKey = Crypto::hmacSha256(*salted, QByteArrayLiteral("Server Key"));
    return "SCRAM-SHA-256$" + QByteArray::number(iterations) + ':' + salt.toBase64() + '$' + storedKey.toBase64() + ':'
        + serverKey.toBase64();
}

MemberKeys makeMemberKeys(const QString& role, const QByteArray& password)
{
    const auto privateKey = Crypto::p256GeneratePrivateKey();
    const auto publicKey = privateKey ? Crypto::p256PublicKey(*privateKey) : std::nullopt;
    if (!publicKey) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return sealMemberKeys(role, password, *privateKey, *publicKey);
}

MemberKeys sealMemberKeys(
    const QString& role, const QByteArray& password, const QByteArray& privateKey, const QByteArray& publicKey)
{
    MemberKeys keys;
    keys.privateKey = privateKey;
    keys.publicKey = publicKey;
    keys.salt = Crypto::randomBytes(16);
    const QByteArray key = passwordKey(role, password, keys.salt, keys.iterations);
    const auto sealed = key.isEmpty() ? std::nullopt : Crypto::sealGcm(key, keys.privateKey);
    if (!sealed) {
        throw CloudError(CloudErrorCode::internalError);
    }
    keys.wrappedPrivateKey = *sealed;
    return keys;
}

std::optional<QByteArray> openPrivateKey(
    const QString& role, const QByteArray& password, const QByteArray& salt, int iterations, const QByteArray& wrapped)
{
    const QByteArray key = passwordKey(role, password, salt, iterations);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    return Crypto::openGcm(key, wrapped);
}

QByteArray wrapZoneKey(const QByteArray& zoneKey, const QByteArray& recipientPublicKey, const QByteArray& context)
{
    const auto ephemeral = Crypto::p256GeneratePrivateKey();
    const auto ephemeralPublic = ephemeral ? Crypto::p256PublicKey(*ephemeral) : std::nullopt;
    const auto secret = ephemeral ? Crypto::p256SharedSecret(*ephemeral, recipientPublicKey) : std::nullopt;
    if (!ephemeralPublic || !secret) {
        throw CloudError(CloudErrorCode::internalError);
    }
    const auto sealed = Crypto::sealGcm(zoneWrapKey(*secret, *ephemeralPublic, recipientPublicKey, context), zoneKey);
    if (!sealed) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return *ephemeralPublic + *sealed;
}

std::optional<QByteArray> unwrapZoneKey(
    const QByteArray& wrapped, const QByteArray& privateKey, const QByteArray& publicKey, const QByteArray& context)
{
    const QByteArray ephemeralPublic = wrapped.left(Crypto::kP256PublicKeyLength);
    const auto secret = Crypto::p256SharedSecret(privateKey, ephemeralPublic);
    if (wrapped.size() <= Crypto::kP256PublicKeyLength || !secret) {
        return std::nullopt;
    }
    const auto key = zoneWrapKey(*secret, ephemeralPublic, publicKey, context);
    auto opened = Crypto::openGcm(key, wrapped.mid(Crypto::kP256PublicKeyLength));
    if (!opened || opened->size() != 32) {
        return std::nullopt;
    }
    return opened;
}

} // namespace CloudPgKeys
