/*
 * Checks the Crypto functions against published vectors, against OpenSSL's own PBKDF2, and against
 * each other where two AES-GCM routes must agree. A GCM box is a 12-byte nonce, the ciphertext and
 * a 16-byte tag, so it is 28 bytes longer than its text. One-shot, in-place, piecewise and
 * kept-buffer calls all read or make that same layout, which lets a box from one be checked with
 * another. Refused input comes back as an empty optional or false. The tests share no state, and
 * GCM keys are random except where a vector fixes them.
 */
#include "platform/secrets/Crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

// fromHex skips characters that are not hex digits, so a typing slip in a vector gives a shorter
// value and not an error.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

struct DigestCase
{
    const char* name;
    // A plain function pointer, so each row can name the digest it tests and one loop serves them
    // all.
    QByteArray (*fn)(const QByteArray&);
    const char* input;
    const char* expected;
};

TEST(Crypto, DigestsMatchPublishedVectors)
{
    const DigestCase cases[] = {
        {"sha1", Crypto::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha256", Crypto::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256-empty", Crypto::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha512", Crypto::sha512, "abc",
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
            "454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        // The input is read as a C string, so a row cannot hold a NUL byte; the digest is compared
        // as lower-case hex.
        EXPECT_EQ(c.fn(QByteArray(c.input)).toHex(), QByteArray(c.expected)) << c.name;
    }
}

TEST(Crypto, HmacMatchesRfcVectors)
{
    // RFC 2202 and RFC 4231, test case 2.
    const QByteArray key = "Jefe";
    const QByteArray data = "what do ya want for nothing?";
    // The 4-byte key is shorter than the hash block (64 bytes for SHA-1 and SHA-256, 128 for
    // SHA-512), so these vectors cover padding a key, not hashing an overlong one first.
    EXPECT_EQ(Crypto::hmacSha1(key, data).toHex(), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(
        Crypto::hmacSha256(key, data).toHex(), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Crypto::hmacSha512(key, data).toHex(),
        "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
        "caeab1a34d4a6b4b636e070a38bce737");
}

TEST(Crypto, Pbkdf2GivesOpenSslsAnswerForEveryShapeOfInput)
{
    // Passwords around the block size (a longer one is hashed first), salts of any length, one and
    // several rounds, outputs that end inside, at and past a digest's length.
    const QByteArray passwords[] = {"", "p", QByteArray(63, 'a'), QByteArray(64, 'b'), QByteArray(65, 'c'),
        QByteArray(200, '\xff'), QStringLiteral("한글 비밀번호").toUtf8(), QByteArray("nul\0inside", 10)};
    const QByteArray salts[] = {"", "NaCl", QByteArray(100, 's')};
    for (const QByteArray& password : passwords) {
        for (const QByteArray& salt : salts) {
            for (const int iterations : {1, 2, 3, 1000}) {
                // SHA-256 gives 32 bytes a block: 1 and 31 cut the first block short, 32 fills it,
                // 33 needs one byte of a second, 64 fills two, and 97 = 3 * 32 + 1 reaches into a
                // fourth.
                for (const qsizetype length : {1, 31, 32, 33, 64, 97}) {
                    // The password is shown in hex because some of them hold NUL or bytes that are
                    // not valid text.
                    SCOPED_TRACE(testing::Message() << password.toHex().constData() << " / " << salt.size() << " / "
                                                    << iterations << " / " << length);
                    QByteArray expected(length, '\0');
                    // OpenSSL returns 1 on success. Stopping here on anything else keeps a
                    // zero-filled buffer from being taken for the expected answer. Lengths are
                    // passed explicitly, so the password with a NUL inside is used whole.
                    ASSERT_EQ(
                        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                            reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
                            EVP_sha256(), int(length), reinterpret_cast<unsigned char*>(expected.data())),
                        1);
                    EXPECT_EQ(Crypto::pbkdf2Sha256(password, salt, iterations, length), expected);
                }
            }
        }
    }
}

TEST(Crypto, GcmMatchesNistVectorsForEachKeyLength)
{
    // Test cases 3, 9 and 15 of the original GCM submission to NIST (no additional data).
    const QByteArray nonce = hex("cafebabefacedbaddecaf888");
    const QByteArray plain = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                 "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    struct
    {
        // Keys of 16, 24 and 32 bytes select AES-128, AES-192 and AES-256.
        const char* key;
        // The 64 bytes of ciphertext followed directly by the 16-byte tag; the nonce is put in
        // front when comparing.
        const char* cipherAndTag;
    } cases[] = {
        {"feffe9928665731c6d6a8f9467308308",
            "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
            "1ba30b396a0aac973d58e091473f59854d5c2af327cd64a62cf35abd2ba6fab4"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c",
            "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f47"
            "18e2448b2fe324d9ccda2710acade2569924a7c8587336bfb118024db8674a14"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
            "c5f61e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const auto& c : cases) {
        // Passing the nonce makes the box repeatable; without that argument two boxes of the same
        // text could not be compared with a fixed answer.
        const auto box = Crypto::sealGcm(hex(c.key), plain, nonce);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->toHex(), nonce.toHex() + QByteArray(c.cipherAndTag)) << c.key;
        EXPECT_EQ(Crypto::openGcm(hex(c.key), *box), plain);
    }
}

TEST(Crypto, GcmRefusesBadKeysTamperingAndShortBoxes)
{
    const QByteArray key = Crypto::randomBytes(32);
    const auto box = Crypto::sealGcm(key, "secret");
    ASSERT_TRUE(box);
    // Nonce, the six bytes of "secret" and the tag: 34 bytes in all. The ciphertext is as long as
    // the text, with no padding.
    EXPECT_EQ(box->size(), 12 + 6 + 16);
    EXPECT_EQ(Crypto::openGcm(key, *box), QByteArray("secret"));

    // None of these is 16, 24 or 32, the only AES key lengths. The values next to 16 and 32 would
    // catch a key being cut or padded to fit.
    for (qsizetype length : {0, 15, 17, 31, 33, 64}) {
        EXPECT_FALSE(Crypto::sealGcm(QByteArray(length, 'k'), "x")) << length;
        EXPECT_FALSE(Crypto::openGcm(QByteArray(length, 'k'), *box)) << length;
    }
    // One bit is flipped in each position in turn, so nonce, ciphertext and tag are all shown to
    // be covered by the check. Writing to the copy detaches it, which leaves the good box intact
    // for the next round.
    for (qsizetype i = 0; i < box->size(); ++i) {
        QByteArray tampered = *box;
        tampered[i] = char(tampered[i] ^ 0x01);
        EXPECT_FALSE(Crypto::openGcm(key, tampered)) << "byte " << i;
    }
    // 27 bytes is one short of a nonce and tag together, so there can be no valid box of that
    // size.
    EXPECT_FALSE(Crypto::openGcm(key, box->left(27)));
    EXPECT_FALSE(Crypto::openGcm(Crypto::randomBytes(32), *box));

    // An empty text is a valid secret. Opening its box gives an optional that holds an empty
    // array, which is not equal to the empty optional of a refusal.
    const auto empty = Crypto::sealGcm(key, QByteArray());
    ASSERT_TRUE(empty);
    EXPECT_EQ(Crypto::openGcm(key, *empty), QByteArray());
}

// Decrypted piece by piece, the text is exactly what one call gives, told as it is written; a box
// that does not verify is refused only after the last piece.
TEST(Crypto, GcmOpensInPiecesLikeAtOnce)
{
    const QByteArray key = Crypto::randomBytes(32);
    constexpr qsizetype kPiece = 64;
    // Sizes just below, at and above the 16-byte AES block and one and two pieces, plus an empty
    // text and one of many pieces.
    for (const qsizetype size : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1'000}) {
        const QByteArray plain = Crypto::randomBytes(size);
        const auto box = Crypto::sealGcm(key, plain);
        ASSERT_TRUE(box);
        QByteArray out(size, '\0');
        std::vector<qsizetype> told;
        ASSERT_TRUE(Crypto::openGcmInPieces(key, *box, out.data(), kPiece, [&](qsizetype n) { told.push_back(n); }))
            << size;
        EXPECT_EQ(out, *Crypto::openGcm(key, *box)) << size;
        // Division rounded up: 65 bytes give (65 + 63) / 64 = 2 reports, and an empty text gives
        // none.
        EXPECT_EQ(qsizetype(told.size()), (size + kPiece - 1) / kPiece) << size;
        for (size_t i = 0; i < told.size(); ++i) {
            // Each report is the running total, not the size of the piece: 129 bytes are told as
            // 64, 128, 129.
            EXPECT_EQ(told[i], std::min(kPiece * qsizetype(i + 1), size)) << size;
        }

        // Pieces are written out before the tag is checked, so after a refusal the buffer may hold
        // unverified text. It gets its own buffer here and nothing in it is used.
        const auto refused = [&](const QByteArray& withKey, const QByteArray& bad) {
            QByteArray into(size, '\0');
            return !Crypto::openGcmInPieces(withKey, bad, into.data(), kPiece, [](qsizetype) {});
        };
        // The first byte is in the nonce and the last in the tag. The middle one is ciphertext for
        // the longer texts; for sizes 0 and 1 it is byte 14, which already lies in the tag.
        for (const qsizetype at : {qsizetype(0), box->size() / 2, box->size() - 1}) {
            QByteArray tampered = *box;
            tampered[at] = char(tampered[at] ^ 0x01);
            EXPECT_TRUE(refused(key, tampered)) << size << " byte " << at;
        }
        EXPECT_TRUE(refused(Crypto::randomBytes(32), *box)) << size;
        EXPECT_TRUE(refused(Crypto::randomBytes(7), *box)) << size;
    }
    // Gives the call a valid pointer to write to, although a 27-byte box has no text to put there.
    char none = 0;
    EXPECT_FALSE(Crypto::openGcmInPieces(key, QByteArray(27, 'x'), &none, kPiece, [](qsizetype) {}));
}

// Decrypted in pieces over the box's own ciphertext, the text is what a copy gets and the tag stays
// after it; a box that does not verify is refused as into a copy.
TEST(Crypto, GcmOpensInPiecesInPlaceLikeIntoACopy)
{
    const QByteArray key = Crypto::randomBytes(32);
    constexpr qsizetype kPiece = 64;
    for (const qsizetype size : {0, 1, 63, 64, 65, 1'000}) {
        const QByteArray plain = Crypto::randomBytes(size);
        const QByteArray sealed = *Crypto::sealGcm(key, plain);
        const auto inPlace = [&](const QByteArray& withKey, QByteArray box) -> std::optional<QByteArray> {
            // The box is a by-value copy that shares its buffer with the caller's, and the
            // non-const data() detaches it. Decrypting through this pointer therefore leaves the
            // sealed original unchanged for the later comparisons.
            char* const text = box.data() + Crypto::kGcmNonceLength;
            // Only the last report is kept. It must equal the whole size, and for an empty text it
            // stays 0 because nothing is reported.
            qsizetype told = 0;
            if (!Crypto::openGcmInPieces(withKey, box, text, kPiece, [&](qsizetype n) { told = n; })) {
                return std::nullopt;
            }
            EXPECT_EQ(told, size);
            EXPECT_EQ(box.right(Crypto::kGcmTagLength), sealed.right(Crypto::kGcmTagLength));
            return box.mid(Crypto::kGcmNonceLength, size);
        };
        EXPECT_EQ(inPlace(key, sealed), plain) << size;
        for (const qsizetype at : {qsizetype(0), sealed.size() / 2, sealed.size() - 1}) {
            QByteArray tampered = sealed;
            tampered[at] = char(tampered[at] ^ 0x01);
            EXPECT_EQ(inPlace(key, tampered), std::nullopt) << size << " byte " << at;
        }
        EXPECT_EQ(inPlace(Crypto::randomBytes(32), sealed), std::nullopt) << size;
    }
}

// Wiping leaves the bytes zero and the size as it was.
TEST(Crypto, WipeZeroesEveryByte)
{
    for (const qsizetype size : {0, 1, 4'096}) {
        // The added byte means that even size 0 has something to wipe; the lengths tested are 1, 2
        // and 4097.
        QByteArray secret = Crypto::randomBytes(size) + "x";
        Crypto::wipe(secret);
        EXPECT_EQ(secret, QByteArray(size + 1, '\0')) << size;
    }
}

// Preparing AES-GCM on another thread while boxes are sealed and opened changes none of them.
TEST(Crypto, GcmPreparedOnAnotherThreadSealsAndOpensAsEver)
{
    const QByteArray key = Crypto::randomBytes(32);
    // One fixed nonce for all rounds, so every box must match the first one byte for byte.
    const QByteArray nonce = Crypto::randomBytes(Crypto::kGcmNonceLength);
    const QByteArray plain = QByteArray("열쇠 없는 상자").repeated(100);
    const auto expected = Crypto::sealGcm(key, plain, nonce);
    ASSERT_TRUE(expected);
    for (int round = 0; round < 3; ++round) {
        std::thread preparing(&Crypto::prepareGcm);
        const auto sealed = Crypto::sealGcm(key, plain, nonce);
        // A failed seal is carried on as an empty result instead of ending the test here: leaving
        // the scope before join would destroy a running std::thread, which terminates the program.
        const auto opened = sealed ? Crypto::openGcm(key, *sealed) : std::nullopt;
        preparing.join();
        EXPECT_EQ(sealed, expected) << round;
        EXPECT_EQ(opened, plain) << round;
    }
}

TEST(Crypto, GcmOpensInPlaceLikeACopyAndLeavesSharedCopiesAlone)
{
    const QByteArray key = Crypto::randomBytes(32);
    const QByteArray plain = QByteArray("a longer secret that spans several AES blocks: ").repeated(5);
    const auto sealed = Crypto::sealGcm(key, plain);
    ASSERT_TRUE(sealed);

    QByteArray box = *sealed; // shares the sealed buffer until written
    ASSERT_TRUE(Crypto::openGcmInPlace(key, box));
    // The text is left where the ciphertext was, and the box keeps its size, so a caller has to
    // cut the text out between nonce and tag.
    EXPECT_EQ(box.mid(Crypto::kGcmNonceLength, plain.size()), plain);
    EXPECT_EQ(box.size(), sealed->size());
    EXPECT_EQ(box.right(Crypto::kGcmTagLength), sealed->right(Crypto::kGcmTagLength));
    // The original still opens, which proves that decrypting the copy detached it first and did
    // not write into the shared buffer.
    EXPECT_EQ(Crypto::openGcm(key, *sealed), plain);

    QByteArray tampered = *sealed;
    // Byte 20 is past the 12-byte nonce, so this changes the ciphertext, at text offset 8.
    tampered[20] = char(tampered[20] ^ 0x01);
    EXPECT_FALSE(Crypto::openGcmInPlace(key, tampered));
    QByteArray wrongKey = *sealed;
    EXPECT_FALSE(Crypto::openGcmInPlace(Crypto::randomBytes(32), wrongKey));
    QByteArray badKeyLength = *sealed;
    EXPECT_FALSE(Crypto::openGcmInPlace(QByteArray(17, 'k'), badKeyLength));
    QByteArray shortBox = sealed->left(27);
    EXPECT_FALSE(Crypto::openGcmInPlace(key, shortBox));

    // The box is just nonce and tag. With no text to return, the true result alone tells success
    // from refusal.
    QByteArray empty = *Crypto::sealGcm(key, QByteArray());
    EXPECT_TRUE(Crypto::openGcmInPlace(key, empty));
}

// Sealing into a kept buffer gives the box a fresh one gets, whatever the buffer held before, and
// leaves a copy that shares the buffer alone.
TEST(Crypto, GcmSealsIntoAKeptBufferAsIntoAFreshOne)
{
    const QByteArray key = Crypto::randomBytes(32);
    const QByteArray nonce = Crypto::randomBytes(Crypto::kGcmNonceLength);
    const QByteArray longer = QByteArray("a longer secret that spans several AES blocks: ").repeated(40);
    QByteArray kept;
    // The order matters: after the long text the buffer must shrink for the short and the empty
    // one, with no old bytes left at its end, and then grow past its first size.
    for (const QByteArray& plain : {longer, QByteArray("short"), QByteArray(), longer + longer}) {
        // This copy makes the kept buffer shared, so sealing has to move to another one. The
        // address comparison at the end of the round checks that it did.
        const QByteArray before = kept;
        ASSERT_TRUE(Crypto::sealGcmInto(key, plain, nonce, kept));
        EXPECT_EQ(kept, Crypto::sealGcm(key, plain, nonce)) << plain.size();
        EXPECT_EQ(Crypto::openGcm(key, kept), plain);
        EXPECT_NE(before.constData(), kept.constData()) << "a shared buffer is not written over";
    }
    QByteArray refused = QByteArray("left as it was");
    EXPECT_FALSE(Crypto::sealGcmInto(QByteArray(17, 'k'), longer, refused));
}

// A text sealed as it is given, in any parts and pieces, is the box sealGcm makes of it joined; the
// box is handed on in order, nonce first and tag last.
TEST(Crypto, GcmSealsInPartsAsAtOnce)
{
    const QByteArray key = Crypto::randomBytes(32);
    const QByteArray nonce = Crypto::randomBytes(Crypto::kGcmNonceLength);
    const QByteArray text = Crypto::randomBytes(1'000);
    struct Case
    {
        // Text length, bytes given to each add call, and the piece size asked of the sealer.
        qsizetype size;
        qsizetype part;
        qsizetype piece;
    };
    // The rows mix part sizes that line up with pieces and ones that do not: 65 bytes in parts of
    // 7 cross a piece border inside a part, 1,000 in one part spans no full piece of 4,096, and a
    // piece size of 1 is below one AES block.
    for (const Case c : {Case {0, 1, 64}, Case {1, 1, 64}, Case {64, 64, 64}, Case {65, 7, 64}, Case {1'000, 1, 16},
             Case {1'000, 333, 64}, Case {1'000, 1'000, 4'096}, Case {999, 64, 1}}) {
        const QByteArray plain = text.first(c.size);
        QByteArray room;
        QByteArray box;
        int pieces = 0;
        // The receiver copies each view straight away and returns true to ask for more; false
        // would stop the sealing.
        Crypto::GcmSealer sealer(key, nonce, room, c.piece, [&](QByteArrayView piece) {
            box.append(piece);
            ++pieces;
            return true;
        });
        // The last part is cut to what remains: 65 bytes in sevens end with a part of 2. An empty
        // text never calls add, so finish alone must yield the nonce and the tag.
        for (qsizetype at = 0; at < plain.size(); at += c.part) {
            ASSERT_TRUE(sealer.add(QByteArrayView(plain).sliced(at, std::min(c.part, plain.size() - at))));
        }
        ASSERT_TRUE(sealer.finish()) << c.size;
        EXPECT_EQ(box, Crypto::sealGcm(key, plain, nonce)) << c.size << " in parts of " << c.part;
        EXPECT_EQ(Crypto::openGcm(key, box), plain) << c.size;
        // Pieces are never smaller than one 16-byte AES block, so a request for 1 counts as 16.
        const qsizetype piece = std::max<qsizetype>(c.piece, 16);
        // Two calls are for the nonce and the tag, the rest for ciphertext, rounded up: 65 bytes
        // in pieces of 64 make 2 + 2 = 4 calls, and 999 in pieces of 16 make 2 + 63 = 65.
        EXPECT_EQ(pieces, 2 + (c.size + piece - 1) / piece) << c.size;
    }

    // A refused key, and a receiver that stops: nothing more is handed on, and the end says so.
    QByteArray room;
    int handed = 0;
    // The comma operator counts the call and still returns true, so the failure can only come from
    // the 17-byte key. The count of 0 below shows that not even the nonce is handed out.
    Crypto::GcmSealer refused(QByteArray(17, 'k'), room, 64, [&](QByteArrayView) { return ++handed, true; });
    EXPECT_FALSE(refused.add("text"));
    EXPECT_FALSE(refused.finish());
    EXPECT_EQ(handed, 0);
    // The count is still 0 here. The first call makes it 1 and goes on, the second makes it 2 and
    // stops. It must stay at 2 after finish, since a receiver that has stopped may not be called
    // again.
    Crypto::GcmSealer stopped(key, room, 16, [&](QByteArrayView) { return ++handed < 2; });
    EXPECT_FALSE(stopped.add(text));
    EXPECT_FALSE(stopped.finish());
    EXPECT_EQ(handed, 2);
}

// RFC 8032, section 7.1, tests 1 and 2.
TEST(Crypto, Ed25519MatchesRfcVectorsAndRefusesTampering)
{
    // Every field is hex: the first message is empty and the second is the single byte 0x72.
    // Adjacent string literals join into one 64-byte signature.
    const struct
    {
        const char* seed;
        const char* publicKey;
        const char* message;
        const char* signature;
    } vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f059"
            "5"
            "bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4"
            "302aeeb00d291612bb0c00"},
    };
    for (const auto& vector : vectors) {
        const QByteArray seed = QByteArray::fromHex(vector.seed);
        const QByteArray publicKey = QByteArray::fromHex(vector.publicKey);
        const QByteArray message = QByteArray::fromHex(vector.message);
        const QByteArray signature = QByteArray::fromHex(vector.signature);
        EXPECT_EQ(Crypto::ed25519PublicKey(seed), publicKey);
        EXPECT_EQ(Crypto::ed25519Sign(seed, message), signature);
        EXPECT_TRUE(Crypto::ed25519Verify(publicKey, message, signature));
        // The signature covers the whole message, so one byte added at the end must break it, also
        // when the message was empty.
        EXPECT_FALSE(Crypto::ed25519Verify(publicKey, message + 'x', signature));
        QByteArray flipped = signature;
        flipped[10] = char(flipped[10] ^ 1);
        EXPECT_FALSE(Crypto::ed25519Verify(publicKey, message, flipped));
        // A signature is exactly 64 bytes; one cut short is refused.
        EXPECT_FALSE(Crypto::ed25519Verify(publicKey, message, signature.left(63)));
    }
    // Seeds and public keys are exactly 32 bytes. One byte fewer or more gives a refusal and no
    // attempt to pad or cut.
    EXPECT_FALSE(Crypto::ed25519Sign(QByteArray(31, 'k'), "m"));
    EXPECT_FALSE(Crypto::ed25519Verify(QByteArray(33, 'k'), "m", QByteArray(64, 's')));
}

TEST(Crypto, RandomBytesHaveTheRequestedLengthAndDiffer)
{
    EXPECT_EQ(Crypto::randomBytes(0), QByteArray());
    EXPECT_EQ(Crypto::randomBytes(32).size(), 32);
    // Two honest 32-byte draws are equal with a chance of 1 in 2^256, so a failure here means the
    // generator repeats itself.
    EXPECT_NE(Crypto::randomBytes(32), Crypto::randomBytes(32));
}

TEST(Crypto, ConstantTimeEqual)
{
    EXPECT_TRUE(Crypto::constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(Crypto::constantTimeEqual("abc", "abd"));
    // A shared prefix is not enough: different lengths are unequal even when the shorter text
    // matches as far as it goes. These cases check results only, not timing.
    EXPECT_FALSE(Crypto::constantTimeEqual("abc", "ab"));
    EXPECT_TRUE(Crypto::constantTimeEqual(QByteArray(), QByteArray()));
}

TEST(Crypto, HkdfMatchesRfc5869Vectors)
{
    // RFC 5869 A.1 and A.3 (no salt).
    const QByteArray ikm = QByteArray::fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    // 42 bytes take two SHA-256 blocks, the second cut to 10 bytes, so this also covers joining
    // and cutting blocks.
    EXPECT_EQ(Crypto::hkdfSha256(ikm, QByteArray::fromHex("000102030405060708090a0b0c"),
                  QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9"), 42)
                  ->toHex(),
        QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    EXPECT_EQ(Crypto::hkdfSha256(ikm, {}, {}, 42)->toHex(),
        QByteArray("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"));
    // A request for no output is refused, not answered with an empty key.
    EXPECT_FALSE(Crypto::hkdfSha256(ikm, {}, {}, 0).has_value());
}

TEST(Crypto, P256SharedSecretAgreesBothWaysAndRefusesPointsOffTheCurve)
{
    const QByteArray a = *Crypto::p256GeneratePrivateKey();
    const QByteArray b = *Crypto::p256GeneratePrivateKey();
    // Each side combines its own private key with the other's public key, and both must arrive at
    // the same 32 bytes.
    const auto ab = Crypto::p256SharedSecret(a, *Crypto::p256PublicKey(b));
    const auto ba = Crypto::p256SharedSecret(b, *Crypto::p256PublicKey(a));
    ASSERT_TRUE(ab.has_value());
    EXPECT_EQ(ab->size(), 32);
    EXPECT_EQ(ab, ba);
    QByteArray offCurve = *Crypto::p256PublicKey(b);
    // Each x on the curve has only two matching y values, so changing the lowest bit of a
    // coordinate byte leaves a point that is almost certainly off the curve. Accepting such points
    // can leak a private key, which is why they are refused before use.
    offCurve[63] = char(offCurve[63] ^ 1);
    EXPECT_FALSE(Crypto::p256SharedSecret(a, offCurve).has_value());
    EXPECT_FALSE(Crypto::p256SharedSecret(a, QByteArray(64, '\0')).has_value());
    // A public key of the wrong length is refused as well.
    EXPECT_FALSE(Crypto::p256SharedSecret(a, QByteArray(10, 'x')).has_value());
}

} // namespace
