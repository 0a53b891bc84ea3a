#include "UpdateFixture.h"

#include <functional>

namespace {

using Error = UpdateBundleError;

class UpdateBundleTest : public UpdateFixture
{
protected:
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
    EXPECT_EQ(paths,
        (QStringList {"Contents", "Contents/Info.json", "Contents/Resources", "Contents/Resources/읽어 보기.txt",
            "Contents/bin", "Contents/bin/qltpass", "Contents/lib", "Contents/lib/libqlt.so",
            "Contents/lib/libqlt.so.1"}));
    const auto program = std::find_if(
        entries.begin(), entries.end(), [](const auto& e) { return e.path == QLatin1String("Contents/bin/qltpass"); });
    EXPECT_EQ(program->mode, 0755);
    EXPECT_EQ(program->sha256, QString::fromLatin1(Crypto::sha256(read(bundle + "/Contents/bin/qltpass")).toHex()));
    EXPECT_EQ(entries.at(7).target, QStringLiteral("libqlt.so.1"));
}

TEST_F(UpdateBundleTest, EveryChangeAfterSigningIsRefused)
{
    const struct
    {
        const char* name;
        std::function<void(const QString&)> change;
        Error expected;
    } cases[] = {
        {"one byte of the program",
            [](const QString& b) {
                write(b + "/Contents/bin/qltpass", "#!/bin/sh\nrm -rf ~\n",
                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                        | QFile::ReadOther | QFile::ExeOther);
            },
            Error::changedEntry},
        {"a mode",
            [](const QString& b) {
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
        QTemporaryDir folder;
        const QString bundle = signedBundle(folder.path(), QStringLiteral("35"), QStringLiteral("new"));
        test.change(bundle);
        EXPECT_EQ(verifyError(bundle), test.expected) << test.name;
    }
}

TEST_F(UpdateBundleTest, AnotherKeyOrAnUnsignedBundleIsRefused)
{
    const QString bundle = signedBundle(path(QStringLiteral("my apps")), QStringLiteral("35"), QStringLiteral("new"));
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
    EXPECT_FALSE(QFile::exists(bundle + u'/' + UpdateBundle::manifestPath));
}

// The openssl command-line tool checks our Ed25519 signature over the manifest as anyone would.
TEST_F(UpdateBundleTest, OpensslAcceptsTheManifestSignature)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "openssl is not installed";
    }
    const QString bundle = signedBundle(path(QStringLiteral("my apps")), QStringLiteral("35"), QStringLiteral("new"));
    const QByteArray spki = QByteArray::fromHex("302a300506032b6570032100") + testPublicKey();
    write(path(QStringLiteral("public.der")), spki);
    write(path(QStringLiteral("signature.bin")),
        QByteArray::fromBase64(read(bundle + u'/' + UpdateBundle::signaturePath).trimmed()));
    const auto verifies = [this](const QString& manifest) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            {"pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey", path("public.der"), "-rawin", "-in", manifest,
                "-sigfile", path("signature.bin")});
        return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    };
    EXPECT_TRUE(verifies(bundle + u'/' + UpdateBundle::manifestPath));
    write(path(QStringLiteral("changed.json")), read(bundle + u'/' + UpdateBundle::manifestPath) + ' ');
    EXPECT_FALSE(verifies(path(QStringLiteral("changed.json"))));
}

} // namespace
