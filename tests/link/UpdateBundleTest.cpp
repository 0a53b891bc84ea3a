/*
 * Checks how a bundle is signed and verified, by signing a fresh bundle, altering it and comparing
 * the error that verification reports. Each table row pairs a change with the exact error, which
 * also pins down the order of the checks: signature before entries, sizes before contents. A
 * running count of hashed bytes shows how much was read. The openssl tool serves as an independent
 * judge of the signature, and manifests signed again after an edit test the number parsing by
 * itself.
 */
#include "UpdateFixture.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

using Error = UpdateBundleError;

class UpdateBundleTest : public UpdateFixture
{
protected:
    // Turns the exception into a value that can be compared: no value means the bundle verified.
    // An exception of another type passes through and fails the test.
    std::optional<Error> verifyError(const QString& bundle, const QByteArray& key = testPublicKey())
    {
        try {
            UpdateBundle::verify(bundle, key);
        } catch (const UpdateBundleException& error) {
            return error.error();
        }
        return std::nullopt;
    }
};

TEST_F(UpdateBundleTest, ASignedBundleVerifiesAndItsManifestListsEveryEntry)
{
    const QString bundle = signedBundle(path(QStringLiteral("my apps")), QStringLiteral("35"), QStringLiteral("new"));
    EXPECT_EQ(verifyError(bundle), std::nullopt);

    const QList<UpdateBundle::Entry> entries
        = UpdateBundle::parseManifest(read(bundle + u'/' + UpdateBundle::manifestPath));
    QStringList paths;
    for (const auto& entry : entries) {
        paths << entry.path;
    }
    // Entries come sorted by character code, so "Info.json" and "Resources" precede "bin". The
    // manifest and its signature are not listed, as neither could contain its own final hash.
    EXPECT_EQ(paths,
        (QStringList {"Contents", "Contents/Info.json", "Contents/Resources", "Contents/Resources/읽어 보기.txt",
            "Contents/bin", "Contents/bin/qltpass", "Contents/lib", "Contents/lib/libqlt.so",
            "Contents/lib/libqlt.so.1"}));
    const auto program = std::find_if(
        entries.begin(), entries.end(), [](const auto& e) { return e.path == QLatin1String("Contents/bin/qltpass"); });
    // Octal 0755 is decimal 493, the form in which the mode stands in the JSON text that later
    // tests edit.
    EXPECT_EQ(program->mode, 0755);
    EXPECT_EQ(program->sha256, QString::fromLatin1(Crypto::sha256(read(bundle + "/Contents/bin/qltpass")).toHex()));
    // Index 7 is the link "libqlt.so", the eighth path above; its target is kept as written,
    // relative to its own folder.
    EXPECT_EQ(entries.at(7).target, QStringLiteral("libqlt.so.1"));
}

TEST_F(UpdateBundleTest, EveryChangeAfterSigningIsRefused)
{
    // Each row isolates one kind of change. The library keeps its 4096 bytes but gets other
    // values, so size alone cannot reveal it. The missing program yields notABundle rather than
    // missingEntry, so the bundle's basic shape is judged before its entries are compared.
    const struct
    {
        const char* name;
        std::function<void(const QString&)> change;
        Error expected;
    } cases[] = {
        {"one byte of the program",
            [](const QString& b) {
                // Written with the same 0755 mode that makeBundle() gives it, so the contents are
                // what differs.
                write(b + "/Contents/bin/qltpass", "#!/bin/sh\nrm -rf ~\n",
                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                        | QFile::ReadOther | QFile::ExeOther);
            },
            Error::changedEntry},
        {"the same number of other bytes",
            [](const QString& b) { write(b + "/Contents/lib/libqlt.so.1", QByteArray(4096, 'z')); },
            Error::changedEntry},
        {"a mode",
            [](const QString& b) {
                // The bytes stay as signed; the changed permissions alone must be enough for a
                // refusal.
                QFile::setPermissions(
                    b + "/Contents/lib/libqlt.so.1", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            },
            Error::changedEntry},
        {"an extra file", [](const QString& b) { write(b + "/Contents/bin/helper", "x"); }, Error::extraEntry},
        {"an extra folder", [](const QString& b) { QDir().mkpath(b + "/Contents/plugins"); }, Error::extraEntry},
        {"a missing file", [](const QString& b) { QFile::remove(b + "/Contents/Resources/읽어 보기.txt"); },
            Error::missingEntry},
        {"a link pointed elsewhere inside",
            [](const QString& b) {
                // QFile::link does not replace an existing name, so the old link goes first. From
                // Contents/lib the new target is Contents/Info.json, still inside the bundle,
                // hence changedEntry and not unsafeEntry.
                QFile::remove(b + "/Contents/lib/libqlt.so");
                QFile::link(QStringLiteral("../Info.json"), b + "/Contents/lib/libqlt.so");
            },
            Error::changedEntry},
        {"a link leaving the bundle",
            [](const QString& b) { QFile::link(QStringLiteral("/etc/passwd"), b + "/Contents/bin/qltpass-host"); },
            Error::unsafeEntry},
        {"a relative link climbing out",
            [](const QString& b) { QFile::link(QStringLiteral("../../../x"), b + "/Contents/lib/up"); },
            Error::unsafeEntry},
        {"the manifest itself",
            [](const QString& b) {
                // 493 is 0755 and 511 is 0777. The text is still valid JSON and the files are
                // untouched, so the signature is what catches the edit.
                write(b + "/Contents/manifest.json",
                    read(b + "/Contents/manifest.json").replace("\"mode\": 493", "\"mode\": 511"));
            },
            Error::badSignature},
        {"no signature", [](const QString& b) { QFile::remove(b + "/Contents/manifest.sig"); }, Error::unsigned_},
        {"a signature that is not base64", [](const QString& b) { write(b + "/Contents/manifest.sig", "not*base64"); },
            Error::badSignature},
        {"no program", [](const QString& b) { QFile::remove(b + "/Contents/bin/qltpass"); }, Error::notABundle},
    };
    for (const auto& test : cases) {
        // A new folder for each case keeps one change from showing up in the next.
        QTemporaryDir folder;
        const QString bundle = signedBundle(folder.path(), QStringLiteral("35"), QStringLiteral("new"));
        test.change(bundle);
        EXPECT_EQ(verifyError(bundle), test.expected) << test.name;
    }
}

TEST_F(UpdateBundleTest, AnotherKeyOrAnUnsignedBundleIsRefused)
{
    const QString bundle = signedBundle(path(QStringLiteral("my apps")), QStringLiteral("35"), QStringLiteral("new"));
    // A well-formed key of another pair, unlike the five bytes below, which are too short for an
    // Ed25519 key; both end in the same error.
    const QByteArray otherKey = *Crypto::ed25519PublicKey(QByteArray(32, '\x01'));
    EXPECT_EQ(verifyError(bundle, otherKey), Error::badSignature);
    EXPECT_EQ(verifyError(bundle, QByteArray(5, 'k')), Error::badSignature);

    const QString plain = makeBundle(path(QStringLiteral("plain")), QStringLiteral("35"), QStringLiteral("new"));
    EXPECT_EQ(verifyError(plain), Error::unsigned_);
    EXPECT_EQ(verifyError(path(QStringLiteral("nothing here"))), Error::notABundle);
}

TEST_F(UpdateBundleTest, SigningRefusesALinkThatLeavesTheBundle)
{
    const QString bundle = makeBundle(path(QStringLiteral("my apps")), QStringLiteral("35"), QStringLiteral("new"));
    QFile::link(QStringLiteral("/usr/lib"), bundle + QStringLiteral("/Contents/lib/system"));
    EXPECT_THROW(UpdateBundle::sign(bundle, testSigningKey()), UpdateBundleException);
    // The refusal must come before anything is written, or the bundle would be left with a
    // manifest.
    EXPECT_FALSE(QFile::exists(bundle + u'/' + UpdateBundle::manifestPath));
}

// The openssl command-line tool checks our Ed25519 signature over the manifest as anyone would.
TEST_F(UpdateBundleTest, OpensslAcceptsTheManifestSignature)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "openssl is not installed";
    }
    const QString bundle = signedBundle(path(QStringLiteral("my apps")), QStringLiteral("35"), QStringLiteral("new"));
    // openssl is told to expect a DER key, so the raw 32 bytes need the fixed DER header in front
    // of them.
    const QByteArray spki = QByteArray::fromHex("302a300506032b6570032100") + testPublicKey();
    write(path(QStringLiteral("public.der")), spki);
    // The bundle stores the signature as base64 with a line end, while openssl wants the raw
    // bytes.
    write(path(QStringLiteral("signature.bin")),
        QByteArray::fromBase64(read(bundle + u'/' + UpdateBundle::signaturePath).trimmed()));
    const auto verifies = [this](const QString& manifest) {
        QProcess openssl;
        // Ed25519 signs the message itself and not a digest made beforehand, which is why "-rawin"
        // is passed.
        openssl.start(QStringLiteral("openssl"),
            {"pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey", path("public.der"), "-rawin", "-in", manifest,
                "-sigfile", path("signature.bin")});
        // A tool that fails to start or runs out of time counts as not verified, so the accepted
        // manifest below also proves that the command works.
        return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    };
    EXPECT_TRUE(verifies(bundle + u'/' + UpdateBundle::manifestPath));
    // One blank at the end leaves the JSON's meaning alone but changes the signed bytes.
    write(path(QStringLiteral("changed.json")), read(bundle + u'/' + UpdateBundle::manifestPath) + ' ');
    EXPECT_FALSE(verifies(path(QStringLiteral("changed.json"))));
}

// A hostile bundle costs no more than its listing: the signature is checked before anything else,
// and each file's size against the manifest before a byte of it is read. The huge files are sparse.
TEST_F(UpdateBundleTest, AHugeFileIsRefusedWithoutReadingIt)
{
    // Widened before the shift, since 4 << 30 does not fit a 32-bit int. The result, 4294967296,
    // is also the size written into the changed manifest below.
    constexpr qint64 kHuge = qint64(4) << 30;
    const auto huge = [](const QString& file) {
        QFile out(file);
        // ReadWrite creates a missing file and keeps the contents of an existing one, so the
        // signed library still starts with its 4096 original bytes.
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        ASSERT_TRUE(out.resize(kHuge));
    };
    const struct
    {
        const char* name;
        std::function<void(const QString&)> change;
        Error expected;
    } cases[] = {
        {"a signed file grown huge", [&](const QString& b) { huge(b + "/Contents/lib/libqlt.so.1"); },
            Error::changedEntry},
        {"a huge extra file", [&](const QString& b) { huge(b + "/Contents/lib/libextra.so"); }, Error::extraEntry},
        {"a huge file under a changed manifest",
            [&](const QString& b) {
                // File and manifest agree on the new size here, so a size comparison would find
                // nothing and the signature has to refuse.
                huge(b + "/Contents/lib/libqlt.so.1");
                write(b + "/Contents/manifest.json",
                    read(b + "/Contents/manifest.json").replace("\"size\": 4096", "\"size\": 4294967296"));
            },
            Error::badSignature},
        {"a huge manifest",
            [&](const QString& b) {
                QFile::remove(b + "/Contents/manifest.json");
                huge(b + "/Contents/manifest.json");
            },
            Error::badSignature},
        {"a huge signature",
            [&](const QString& b) {
                QFile::remove(b + "/Contents/manifest.sig");
                huge(b + "/Contents/manifest.sig");
            },
            Error::badSignature},
    };
    for (const auto& test : cases) {
        QTemporaryDir folder;
        const QString bundle = signedBundle(folder.path(), QStringLiteral("35"), QStringLiteral("new"));
        test.change(bundle);
        // The count runs on across bundles, so it is noted after signing and only what
        // verification adds is measured. Equality means that not even the small unchanged files
        // beside the huge one were hashed.
        const qint64 before = UpdateBundle::bytesHashed();
        EXPECT_EQ(verifyError(bundle), test.expected) << test.name;
        EXPECT_EQ(UpdateBundle::bytesHashed(), before) << test.name;
    }

    // A whole bundle is read once, each file to its signed size.
    const QString bundle = signedBundle(path(QStringLiteral("whole")), QStringLiteral("35"), QStringLiteral("new"));
    qint64 signedBytes = 0;
    for (const auto& entry : UpdateBundle::parseManifest(read(bundle + u'/' + UpdateBundle::manifestPath))) {
        signedBytes += entry.size;
    }
    const qint64 before = UpdateBundle::bytesHashed();
    EXPECT_EQ(verifyError(bundle), std::nullopt);
    // Reading a file twice, or past its signed size, would make the difference larger than the
    // sum.
    EXPECT_EQ(UpdateBundle::bytesHashed() - before, signedBytes);
}

// Numbers in a signed manifest are read exactly: a size or mode past its type is no manifest.
TEST_F(UpdateBundleTest, OutOfRangeNumbersInASignedManifestAreRefused)
{
    // Several values would look harmless after wrapping: 4294967789 is 2^32 + 493 and would become
    // mode 493, 18446744073709551618 is 2^64 + 2 and would become format 2, and
    // 18446744073709551609 would become size -7.
    for (const auto& [from, to] : std::vector<std::pair<QByteArray, QByteArray>> {
             {"\"size\": 4096", "\"size\": 18446744073709551609"},
             {"\"size\": 4096", "\"size\": -4096"},
             {"\"size\": 4096", "\"size\": 4096.5"},
             {"\"mode\": 493", "\"mode\": 4294967789"},
             {"\"mode\": 493", "\"mode\": 1e30"},
             {"\"format\": 2", "\"format\": 18446744073709551618"},
         }) {
        QTemporaryDir folder;
        const QString bundle = signedBundle(folder.path(), QStringLiteral("35"), QStringLiteral("new"));
        QByteArray manifest = read(bundle + u'/' + UpdateBundle::manifestPath);
        // If the text to replace were absent, the manifest would stay valid and the case would
        // test nothing.
        ASSERT_TRUE(manifest.contains(from)) << from.toStdString();
        manifest.replace(from, to);
        write(bundle + u'/' + UpdateBundle::manifestPath, manifest);
        // Signed again after the edit, so the signature holds and badManifest can come only from
        // reading the number.
        write(bundle + u'/' + UpdateBundle::signaturePath,
            Crypto::ed25519Sign(testSigningKey(), manifest)->toBase64() + '\n');
        EXPECT_EQ(verifyError(bundle), Error::badManifest) << to.toStdString();
    }
}

} // namespace
