/*
 * Checks two layers of key wrapping. A member's private key is sealed under a password and bound
 * to the role name, and a 32-byte zone key is sealed to that member's public key together with a
 * context. Opening with the right inputs must give back the same bytes, and changed inputs must
 * give nothing.
 */
#include "cloud/pg/CloudPgKeys.h"

#include "platform/secrets/Crypto.h"

#include <gtest/gtest.h>

namespace {

QByteArray context(const char* zone)
{
    // The zero byte is added as a char because a literal with one inside would be cut there. It
    // keeps the two names apart: "vault-1" gives 5 + 1 + 7 = 13 bytes.
    return QByteArray("owner") + '\0' + zone;
}

TEST(CloudPgKeys, AMembersKeyOpensOnlyWithItsPasswordAndRole)
{
    const CloudPgKeys::MemberKeys keys = CloudPgKeys::makeMemberKeys(QStringLiteral("garam"), "비밀");
    EXPECT_EQ(Crypto::p256PublicKey(keys.privateKey), keys.publicKey);
    EXPECT_FALSE(keys.wrappedPrivateKey.contains(keys.privateKey));
    EXPECT_EQ(CloudPgKeys::openPrivateKey(
                  QStringLiteral("garam"), "비밀", keys.salt, keys.iterations, keys.wrappedPrivateKey),
        keys.privateKey);
    EXPECT_FALSE(CloudPgKeys::openPrivateKey(
        QStringLiteral("garam"), "비밀번호", keys.salt, keys.iterations, keys.wrappedPrivateKey));
    EXPECT_FALSE(CloudPgKeys::openPrivateKey(
        QStringLiteral("narae"), "비밀", keys.salt, keys.iterations, keys.wrappedPrivateKey));
    // A server that lowers the iteration count gets nothing opened.
    EXPECT_FALSE(CloudPgKeys::openPrivateKey(QStringLiteral("garam"), "비밀", keys.salt, 1, keys.wrappedPrivateKey));
}

TEST(CloudPgKeys, AZoneKeyIsWrappedForOneMemberAndOneZone)
{
    const QByteArray member = *Crypto::p256GeneratePrivateKey();
    const QByteArray memberPublic = *Crypto::p256PublicKey(member);
    const QByteArray other = *Crypto::p256GeneratePrivateKey();
    const QByteArray zoneKey = Crypto::randomBytes(32);
    const QByteArray wrapped = CloudPgKeys::wrapZoneKey(zoneKey, memberPublic, context("vault-1"));

    EXPECT_EQ(CloudPgKeys::unwrapZoneKey(wrapped, member, memberPublic, context("vault-1")), zoneKey);
    EXPECT_FALSE(CloudPgKeys::unwrapZoneKey(wrapped, member, memberPublic, context("vault-2")));
    // The other key pair is a matching one, so this fails because of the recipient and not because
    // of mismatched halves.
    EXPECT_FALSE(CloudPgKeys::unwrapZoneKey(wrapped, other, *Crypto::p256PublicKey(other), context("vault-1")));
    EXPECT_NE(CloudPgKeys::wrapZoneKey(zoneKey, memberPublic, context("vault-1")), wrapped); // a new ephemeral key
}

} // namespace
