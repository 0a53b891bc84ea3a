#pragma once

#include "platform/QltError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <stop_token>

enum class UpdateBundleError
{
    notABundle, // no folder with Contents/Info.json and Contents/bin/qltpass
    unsigned_, // no manifest or signature
    badSignature,
    badManifest,
    missingEntry,
    extraEntry,
    changedEntry,
    unsafeEntry, // a link leaving the bundle, or something that is neither file, folder nor link
    unreadable,
    signingFailed,
    notAZip, // the download is no whole zip archive (cut short, or something else)
    tooLarge, // more entries or bytes than an update may hold
    notNewer, // signed as a build no newer than the running one
    stopped, // the check was stopped (the application quits)
};

QString userMessage(UpdateBundleError error);

class UpdateBundleException : public QltError
{
public:
    UpdateBundleException(UpdateBundleError error, const QString& path = {});
    UpdateBundleError error() const { return m_error; }
    QString path() const { return m_path; }

private:
    UpdateBundleError m_error;
    QString m_path;
};

// A downloaded application bundle carries a manifest of every folder, file and link in it (path,
// mode, a file's size and the SHA-256 of its bytes, a link's target) and an Ed25519 signature over
// the manifest's bytes. Nothing of the bundle runs unless every entry on disk is exactly what the
// maker signed.
namespace UpdateBundle {

inline const QString manifestPath = QStringLiteral("Contents/manifest.json");
inline const QString signaturePath = QStringLiteral("Contents/manifest.sig");
// A manifest longer than this is refused unread (one of ten thousand files is about 1.5 MiB).
inline constexpr qint64 kMaxManifestBytes = 16 * 1024 * 1024;

struct Entry
{
    enum class Type
    {
        folder,
        file,
        link
    };
    QString path; // relative to the bundle, "/"-separated
    Type type = Type::file;
    int mode = 0; // permission bits (07777); 0 for links
    qint64 size = 0; // files only
    QString sha256; // lower-case hex, files only
    QString target; // links only

    friend bool operator==(const Entry&, const Entry&) = default;
};

// What is on disk under `bundle`, sorted by path, the manifest and its signature left out. Throws
// for a bundle that is not laid out as one, an unreadable entry, a special file or a link leaving it.
QList<Entry> scan(const QString& bundle);
QByteArray manifest(const QList<Entry>& entries);
QList<Entry> parseManifest(const QByteArray& manifest);

// Writes the manifest and its signature into the bundle.
void sign(const QString& bundle, const QByteArray& privateKey);
// Throws UpdateBundleException unless the bundle is exactly what the key's owner signed. The
// signature is checked before anything else is read, and every entry's type, mode, size and target
// before any file is hashed, so a hostile bundle costs no more than its listing. A stop request
// ends it between two pieces of a file (UpdateBundleError::stopped).
void verify(const QString& bundle, const QByteArray& publicKey, const std::stop_token& stop = {});

// Bytes of bundle files read for hashing in this process so far (the tests see what a refusal cost).
qint64 bytesHashed();

} // namespace UpdateBundle
