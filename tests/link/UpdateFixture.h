/*
 * Supplies the update tests with a signing key pair, recorded prompts, and application bundles
 * built in a temporary folder. makeBundle() writes the files, signedBundle() signs the finished
 * result, and zip() packs it as a download. The bundle's program and the fixture share a log
 * through an environment variable, which is how a test learns which build was opened after an
 * install.
 */
#pragma once

#include "link/update/UpdateBundle.h"
#include "link/update/UpdatePrompts.h"
#include "platform/secrets/Crypto.h"
#include "support/MissingPeer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// The tests' own signing key; the product's key is another.
inline QByteArray testSigningKey()
{
    return QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
}
inline QByteArray testPublicKey()
{
    // Derived from the signing key at each call, so the two halves cannot drift apart.
    return *Crypto::ed25519PublicKey(testSigningKey());
}

// Answers the updater's alerts and notes what they said.
class RecordingPrompts final : public UpdatePrompts
{
public:
    bool offerUpdate() override
    {
        // Counted whether or not the offer is accepted, so a test can decline and still see that
        // it was made.
        ++offers;
        return accept;
    }
    void downloadFailed(const QString& detail) override { failures << detail; }
    // The prefix lets tests tell a failed install from a failed download in the one list.
    void installFailed(const QString& detail) override { failures << QStringLiteral("install: ") + detail; }

    bool accept = true;
    int offers = 0;
    QStringList failures;
};

// Application bundles in a temporary folder whose path has spaces. The program of each bundle is
// a small script that notes its tag in a log when the install script opens it again.
class UpdateFixture : public ::testing::Test
{
protected:
    UpdateFixture()
    {
        QDir(dir.path()).mkpath(QStringLiteral("my apps"));
        // Child processes inherit the variable, so the bundle's script finds the log without being
        // passed a path. It belongs to the whole process, and the destructor removes it.
        qputenv("QLT_TEST_OPENED", QFile::encodeName(openedLog()));
    }
    ~UpdateFixture() override { qunsetenv("QLT_TEST_OPENED"); }

    QString path(const QString& relative) const { return dir.filePath(relative); }
    QString openedLog() const { return dir.filePath(QStringLiteral("opened.log")); }
    QString opened() const { return QString::fromUtf8(read(openedLog())).trimmed(); }
    static QString verifier() { return QStringLiteral(QLT_BINARY_DIR "/src/bundletool/qltpass-bundle"); }

    // Makes missing parent folders. A failed assertion ends this function but not the calling
    // test, and with an empty `mode` the permissions are left alone.
    static void write(const QString& file, const QByteArray& bytes, QFile::Permissions mode = {})
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        out.write(bytes);
        out.close();
        if (mode) {
            out.setPermissions(mode);
        }
    }
    // A file that cannot be opened reads as empty; opened() depends on this to return nothing
    // until the log exists.
    static QByteArray read(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // "<folder>/QLT Pass.app" of build `build`, with a library link and a file name with spaces.
    static QString makeBundle(const QString& folder, const QString& build, const QString& tag)
    {
        QString bundle = folder + QStringLiteral("/QLT Pass.app");
        const auto exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther;
        // Both places take the same number: build "35" gives version "1.35" and build "35".
        write(bundle + QStringLiteral("/Contents/Info.json"),
            QStringLiteral(R"({"name": "QLT Pass", "version": "1.%1", "build": "%1"})").arg(build).toUtf8());
        write(bundle + QStringLiteral("/Contents/bin/qltpass"),
            QStringLiteral("#!/bin/sh\necho %1 >> \"$QLT_TEST_OPENED\"\n").arg(tag).toUtf8(), exec);
        // Each byte holds the build number, so builds 34 and 35 have libraries of equal size but
        // different contents.
        write(bundle + QStringLiteral("/Contents/lib/libqlt.so.1"), QByteArray(4096, char(build.toInt())));
        // A relative target keeps pointing at the library when the bundle is moved or packed.
        QFile::link(QStringLiteral("libqlt.so.1"), bundle + QStringLiteral("/Contents/lib/libqlt.so"));
        write(bundle + QStringLiteral("/Contents/Resources/읽어 보기.txt"), tag.toUtf8());
        return bundle;
    }
    static QString signedBundle(const QString& folder, const QString& build, const QString& tag)
    {
        QString bundle = makeBundle(folder, build, tag);
        // Signing comes last, because a file added or changed afterwards would no longer match the
        // manifest.
        UpdateBundle::sign(bundle, testSigningKey());
        return bundle;
    }

    // Zips `entry` of `folder` (links kept as links) into `zipPath`.
    static bool zip(const QString& folder, const QString& entry, const QString& zipPath)
    {
        QProcess process;
        // Run from inside `folder` so that names in the archive begin with `entry` and not with
        // the temporary path.
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("zip"), {QStringLiteral("-qry"), zipPath, entry});
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    static bool toolsAvailable()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty();
    }

    QTemporaryDir dir;
};
