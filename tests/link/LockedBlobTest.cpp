/*
 * Checks the sealed blob format and its key derivation from the inside out: first PBKDF2 and
 * AES-CBC against published vectors, then the layout of a blob, then what open() must refuse, and
 * last an exchange in both directions with a script around the openssl tool. The early tests
 * mostly use random keys, since the password plays no part in them; the openssl tests derive
 * theirs from a password, as that and the blob are what the two sides share.
 */
#include "link/LockedBlob.h"

#include "link/WindowsKeys.h"
#include "platform/secrets/Crypto.h"
#include "support/MissingPeer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Random bytes of the length of a record make a whole key set without the cost of a derivation.
WindowsKeys randomKeys()
{
    return *WindowsKeys::fromRecord(Crypto::randomBytes(WindowsKeys::recordLength));
}

TEST(WindowsKeyDerivation, Pbkdf2MatchesRfc7914Vectors)
{
    const struct
    {
        const char* password;
        const char* salt;
        int iterations;
        const char* expected;
    } cases[] = {
        {"passwd", "salt", 1,
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1"
            "e3"
            "0bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebb"
            "a1"
            "d078478f62b397f33c8d"},
    };
    for (const auto& c : cases) {
        // SHA-256 yields 32 bytes, so an output of 64 takes two PBKDF2 blocks and also checks that
        // the block counter is right.
        EXPECT_EQ(Crypto::pbkdf2Sha256(c.password, c.salt, c.iterations, 64)->toHex(), QByteArray(c.expected));
    }
    // Zero iterations or a zero length must give no result rather than an empty or weak key.
    EXPECT_FALSE(Crypto::pbkdf2Sha256("p", "s", 0, 64));
    EXPECT_FALSE(Crypto::pbkdf2Sha256("p", "s", 1, 0));
}

TEST(WindowsKeyDerivation, UsesTheTypedPasswordWith600000Iterations)
{
    const QByteArray salt = hex("000102030405060708090a0b0c0d0e0f");
    // The spaces at both ends and the Hangul are the point: the password is used as typed, in
    // UTF-8.
    const QString password = QStringLiteral(" 비밀 Pass ");
    const auto derived = deriveWindowsKey(password, salt);
    ASSERT_TRUE(derived);
    EXPECT_EQ(*derived, *Crypto::pbkdf2Sha256(password.toUtf8(), salt, 600000, 64));
    EXPECT_NE(*derived, *deriveWindowsKey(password.trimmed(), salt)); // not trimmed
}

TEST(LockedBlob, AesCbcMatchesNistVectorsAndPadsWithPkcs7)
{
    // SP 800-38A, F.2.5 CBC-AES256.Encrypt; PKCS#7 adds one whole block to the 64 bytes.
    const QByteArray key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto cipher = LockedBlob::aesCBC(LockedBlob::encrypt, plain, key, iv);
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->size(), 80);
    EXPECT_EQ(cipher->left(64).toHex(),
        "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    EXPECT_EQ(LockedBlob::aesCBC(LockedBlob::decrypt, *cipher, key, iv), plain);

    // An operation that is neither encrypt nor decrypt, a key of 31 bytes and an IV of 15 must
    // each be refused, not padded out or cut to fit.
    EXPECT_FALSE(LockedBlob::aesCBC(2, plain, key, iv));
    EXPECT_FALSE(LockedBlob::aesCBC(LockedBlob::encrypt, plain, key.left(31), iv));
    EXPECT_FALSE(LockedBlob::aesCBC(LockedBlob::encrypt, plain, key, iv.left(15)));
    EXPECT_FALSE(LockedBlob::aesCBC(LockedBlob::decrypt, cipher->left(79), key, iv)); // not whole blocks
    // These four blocks decrypt to the plain text, whose last byte is 0x10. That would be a legal
    // padding length of 16, but the 15 bytes before it are not 0x10 as well, so the check has to
    // look at the whole padding and not just its last byte.
    EXPECT_FALSE(LockedBlob::aesCBC(LockedBlob::decrypt, cipher->left(64), key, iv)); // padding is wrong
    // PKCS#7 adds at least one byte, so even an empty plain text encrypts to one block and an
    // empty ciphertext cannot be genuine.
    EXPECT_FALSE(LockedBlob::aesCBC(LockedBlob::decrypt, QByteArray(), key, iv));
}

TEST(LockedBlob, LaysOutMagicSaltIvCiphertextAndTag)
{
    const WindowsKeys keys = randomKeys();
    const struct
    {
        qsizetype plain;
        // The fixed parts take 5 + 16 + 16 + 32 = 69 bytes. The ciphertext is the plain text
        // padded to the next whole block: 15 bytes become 16 and the blob 85, while 16 bytes gain
        // a full block, become 32 and make 101.
        qsizetype blob;
    } sizes[] = {{0, 85}, {15, 85}, {16, 101}, {17, 101}, {1000, 69 + 1008}};
    for (const auto& s : sizes) {
        const QByteArray plaintext = Crypto::randomBytes(s.plain);
        const auto blob = LockedBlob::seal(keys, plaintext);
        ASSERT_TRUE(blob);
        ASSERT_EQ(blob->size(), s.blob) << s.plain;
        EXPECT_EQ(blob->left(5), QByteArray("QLTW1"));
        EXPECT_EQ(blob->mid(5, 16), keys.salt);
        const QByteArray body = blob->left(blob->size() - 32);
        EXPECT_EQ(blob->right(32), Crypto::hmacSha256(keys.macKey, body));
        // Decrypted here without open(), so that a mistake shared by seal() and open() would still
        // show. The IV starts at 5 + 16 = 21 and the ciphertext at 21 + 16 = 37.
        EXPECT_EQ(Crypto::aes256CbcDecrypt(keys.encryptionKey, blob->mid(21, 16), body.mid(37)), plaintext);
        EXPECT_EQ(LockedBlob::open(keys, *blob), plaintext);
    }
    // A fresh IV every time: the same plaintext seals differently and both open.
    const auto first = LockedBlob::seal(keys, "same");
    const auto second = LockedBlob::seal(keys, "same");
    EXPECT_NE(first, second);
    EXPECT_EQ(LockedBlob::open(keys, *first), QByteArray("same"));
    EXPECT_EQ(LockedBlob::open(keys, *second), QByteArray("same"));
}

TEST(LockedBlob, EveryFlippedByteIsRefused)
{
    const WindowsKeys keys = randomKeys();
    const QByteArray blob = *LockedBlob::seal(keys, "twenty bytes of text");
    // The tag covers the salt field too, so a changed salt is refused like any other byte.
    for (qsizetype i = 0; i < blob.size(); ++i) {
        QByteArray changed = blob;
        changed[i] = char(changed.at(i) ^ 0x40);
        EXPECT_FALSE(LockedBlob::open(keys, changed)) << "byte " << i;
    }
    // Keys differing in either half refuse; the stored salt is never compared with the blob's.
    WindowsKeys otherMac = keys;
    otherMac.macKey[0] = char(otherMac.macKey.at(0) ^ 1);
    EXPECT_FALSE(LockedBlob::open(otherMac, blob));
    WindowsKeys otherSalt = keys;
    otherSalt.salt = Crypto::randomBytes(16);
    // This one opens: the tag is computed over the salt in the blob, and the two keys are
    // unchanged.
    EXPECT_TRUE(LockedBlob::open(otherSalt, blob));
    EXPECT_FALSE(LockedBlob::open(randomKeys(), blob));
}

TEST(LockedBlob, ShortBlobsWithValidTagsAreRefused)
{
    const WindowsKeys keys = randomKeys();
    // Gives each malformed body a tag that is right for it, so a refusal has to come from the
    // length, magic or padding check and not from the tag.
    auto withTag = [&](const QByteArray& body) { return body + Crypto::hmacSha256(keys.macKey, body); };
    const QByteArray header = "QLTW1" + keys.salt + Crypto::randomBytes(16);
    EXPECT_FALSE(LockedBlob::open(keys, withTag(header))); // 69 bytes
    for (qsizetype extra = 1; extra < 16; ++extra) { // 70 to 84 bytes
        EXPECT_FALSE(LockedBlob::open(keys, withTag(header + Crypto::randomBytes(extra)))) << extra;
    }
    EXPECT_FALSE(LockedBlob::open(keys, QByteArray()));
    // Long enough, with a whole block and a valid tag: the magic is all that is wrong.
    EXPECT_FALSE(LockedBlob::open(keys, withTag("QLTW2" + header.mid(5) + Crypto::randomBytes(16))));
    // A tag of the right key over a ciphertext whose padding is wrong still fails in the decryption.
    // (Random bytes would end in valid padding about once in 256 runs.) The first block of a sealed
    // block that ends in a zero byte decrypts to that block alone: a last byte of 0 is no padding.
    const QByteArray iv = header.right(16);
    const QByteArray zeroEnded = QByteArray(15, 'x') + QByteArray(1, '\0');
    // The 16 bytes encrypt to two blocks, the second being pure padding. In CBC the first block
    // depends only on the IV and its own plain text, so cut off here it still decrypts to
    // zeroEnded under the IV in header.
    const QByteArray firstBlock = Crypto::aes256CbcEncrypt(keys.encryptionKey, iv, zeroEnded)->left(16);
    EXPECT_FALSE(LockedBlob::open(keys, withTag(header + firstBlock)));
}

TEST(LockedBlob, RefusesKeysThatAreNotWhole)
{
    WindowsKeys keys = randomKeys();
    keys.macKey.chop(1);
    EXPECT_FALSE(LockedBlob::seal(keys, "x"));
    // A fresh set, so that the second refusal is due to the short encryption key alone.
    keys = randomKeys();
    keys.encryptionKey.chop(1);
    EXPECT_FALSE(LockedBlob::seal(keys, "x"));
}

// ---- The openssl command-line tool as the Windows companion ----

class LockedBlobOpenssl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            QLT_SKIP_OR_FAIL_IN_CI() << "the openssl command-line tool is not installed";
        }
        // A fatal failure in SetUp keeps the test body from running, so the tests use dir without
        // checking it.
        ASSERT_TRUE(dir.isValid());
    }

    // Returns -1 when the script did not start, crashed or timed out. The tests expect exactly 1
    // for a refused blob, so a broken peer does not pass for one that refused.
    int peer(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(QLT_SOURCE_DIR "/tests/link/peers/locked_blob_openssl.sh"), arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString write(const QString& name, const QByteArray& data)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        // The file is flushed and closed as it goes out of scope, before the caller starts the
        // peer on the returned path.
        return file.fileName();
    }

    QByteArray read(const QString& name)
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    const QString password = QStringLiteral("창문 열쇠 Windows-8!");
    const QByteArray plaintext = QByteArrayLiteral("{\"items\":[{\"title\":\"은행\",\"password\":\"x y z\"}]}");
    QTemporaryDir dir;
};

TEST_F(LockedBlobOpenssl, OpensWhatWeSealFromThePasswordAlone)
{
    const QByteArray salt = Crypto::randomBytes(16);
    const auto derived = deriveWindowsKey(password, salt);
    ASSERT_TRUE(derived);
    // A record is the salt followed by the 64 derived bytes.
    const WindowsKeys keys = *WindowsKeys::fromRecord(salt + *derived);
    const QByteArray blob = *LockedBlob::seal(keys, plaintext);

    // The peer is given no salt: it has to take it from the blob to derive the keys.
    ASSERT_EQ(peer({"open", password, write("blob", blob), dir.filePath("plain")}), 0);
    EXPECT_EQ(read("plain"), plaintext);

    QByteArray flipped = blob;
    // Byte 50 lies in the ciphertext, which starts at 37.
    flipped[50] = char(flipped.at(50) ^ 1);
    EXPECT_EQ(peer({"open", password, write("flipped", flipped), dir.filePath("plain2")}), 1);
    EXPECT_EQ(peer({"open", password + "x", write("blob", blob), dir.filePath("plain3")}), 1);
    // A refusal must leave no output file, or bytes that failed the check could be taken for a
    // result.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("plain2")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("plain3")));
}

TEST_F(LockedBlobOpenssl, WeOpenWhatItSeals)
{
    const QByteArray salt = Crypto::randomBytes(16);
    ASSERT_EQ(
        peer({"seal", password, QString::fromLatin1(salt.toHex()), write("plain", plaintext), dir.filePath("blob")}),
        0);
    const QByteArray blob = read("blob");
    // The division rounds down and the one added block holds the padding: 40 bytes would give (2 +
    // 1) * 16 = 48 and a blob of 117.
    EXPECT_EQ(blob.size(), 69 + (plaintext.size() / 16 + 1) * 16);
    const WindowsKeys keys = *WindowsKeys::fromRecord(salt + *deriveWindowsKey(password, salt));
    EXPECT_EQ(LockedBlob::open(keys, blob), plaintext);

    QByteArray flipped = blob;
    // The tag is the last 32 bytes, so 40 from the end falls in the last block of the ciphertext.
    flipped[blob.size() - 40] = char(flipped.at(blob.size() - 40) ^ 1);
    EXPECT_FALSE(LockedBlob::open(keys, flipped));
    const QByteArray otherSalt = Crypto::randomBytes(16);
    // The password is right but the salt is not, so the derived keys differ. open() works with the
    // keys it is given and does not derive new ones from the salt in the blob.
    EXPECT_FALSE(LockedBlob::open(*WindowsKeys::fromRecord(otherSalt + *deriveWindowsKey(password, otherSalt)), blob));
}

} // namespace
