/*
 * Signs a bundle folder and checks it against its signature. scan() turns the tree on disk into a
 * sorted list of entries; sign() writes that list as a JSON manifest with an Ed25519 signature
 * beside it; verify() scans again, checks the signature over the manifest's exact bytes, and only
 * then parses them and compares the two lists by path. A refusal is thrown as an
 * UpdateBundleException with its kind and, where one is known, the path. manifest() and
 * parseManifest() must change together, since one reads what the other writes.
 */
#include "link/UpdateBundle.h"

#include "platform/Crypto.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

QString updateBundleErrorMessage(UpdateBundleError error)
{
    switch (error) {
    case UpdateBundleError::notABundle:
        return QStringLiteral("업데이트 파일에 앱 묶음이 없어요.");
    case UpdateBundleError::unsigned_:
        return QStringLiteral("업데이트에 서명이 없어요.");
    case UpdateBundleError::badSignature:
        return QStringLiteral("업데이트 서명이 맞지 않아요.");
    case UpdateBundleError::badManifest:
        return QStringLiteral("업데이트 목록을 읽을 수 없어요.");
    case UpdateBundleError::missingEntry:
        return QStringLiteral("업데이트에 빠진 파일이 있어요.");
    case UpdateBundleError::extraEntry:
        return QStringLiteral("업데이트에 목록에 없는 파일이 있어요.");
    case UpdateBundleError::changedEntry:
        return QStringLiteral("업데이트 파일이 서명된 것과 달라요.");
    case UpdateBundleError::unsafeEntry:
        return QStringLiteral("업데이트에 허용되지 않는 파일이 있어요.");
    case UpdateBundleError::unreadable:
        return QStringLiteral("업데이트 파일을 읽을 수 없어요.");
    case UpdateBundleError::signingFailed:
        return QStringLiteral("서명하지 못했어요.");
    }
    return {};
}

UpdateBundleException::UpdateBundleException(UpdateBundleError error, const QString& path)
    : QltError("UpdateBundleError", int(error),
        path.isEmpty() ? updateBundleErrorMessage(error) : updateBundleErrorMessage(error) + u' ' + path)
    , m_error(error)
    , m_path(path)
{ }

namespace UpdateBundle {

namespace {

using Type = Entry::Type;

[[noreturn]] void fail(UpdateBundleError error, const QString& path = {})
{
    throw UpdateBundleException(error, path);
}

// These words go into the signed manifest, and parseManifest() matches them exactly.
QString typeName(Type type)
{
    switch (type) {
    case Type::folder:
        return QStringLiteral("folder");
    case Type::file:
        return QStringLiteral("file");
    case Type::link:
        return QStringLiteral("link");
    }
    return {};
}

QString fileSha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        fail(UpdateBundleError::unreadable, path);
    }
    // Lower-case hex; verify() compares it as text with the manifest's value.
    return QString::fromLatin1(hash.result().toHex());
}

// A name that does not survive decoding and encoding again could stand for two entries.
QString decodedName(const std::string& native)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(native));
    if (QFile::encodeName(name).toStdString() != native) {
        fail(UpdateBundleError::unsafeEntry, name);
    }
    return name;
}

bool isRegularFile(const QString& path)
{
    struct stat info
    {
    };
    // lstat() looks at the name itself, so a link to a regular file does not count as one.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// A link's target must be relative and lead to a place inside the bundle, whatever the folders.
bool staysInside(const QString& linkPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(u'/')) {
        return false;
    }
    const qsizetype slash = linkPath.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : linkPath.left(slash);
    // Worked out on the text alone, so the target need not exist. From Contents/bin/a, ../../x
    // resolves to x and is accepted, while ../../../x resolves to ../x and is refused.
    const QString resolved = QDir::cleanPath(folder.isEmpty() ? target : folder + u'/' + target);
    return resolved != QLatin1String("..") && !resolved.startsWith(QLatin1String("../"))
        && resolved != QLatin1String(".");
}

} // namespace

QList<Entry> scan(const QString& bundle)
{
    struct stat top
    {
    };
    // The bundle must be a real folder, not a link to one, and hold both of these as regular
    // files.
    if (::lstat(QFile::encodeName(bundle).constData(), &top) != 0 || !S_ISDIR(top.st_mode)
        || !isRegularFile(bundle + QStringLiteral("/Contents/Info.json"))
        || !isRegularFile(bundle + QStringLiteral("/Contents/bin/qltpass"))) {
        fail(UpdateBundleError::notABundle);
    }
    QList<Entry> entries;
    std::error_code error;
    const fs::path root(QFile::encodeName(bundle).toStdString());
    // With no options the walk lists links to folders but does not enter them, so a link cannot
    // lead it out of the tree or round in a loop.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error) {
        fail(UpdateBundleError::unreadable, bundle);
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            fail(UpdateBundleError::unreadable, bundle);
        }
        const fs::path relative = it->path().lexically_relative(root);
        QStringList parts;
        for (const fs::path& part : relative) {
            parts << decodedName(part.native());
        }
        Entry entry;
        entry.path = parts.join(u'/');
        // The manifest cannot hold its own hash, and the signature is made after it; leaving both
        // out also lets a signed bundle be signed again.
        if (entry.path == manifestPath || entry.path == signaturePath) {
            continue;
        }
        const QString full = QFile::decodeName(QByteArray::fromStdString(it->path().native()));
        struct stat info
        {
        };
        if (::lstat(it->path().c_str(), &info) != 0) {
            fail(UpdateBundleError::unreadable, entry.path);
        }
        if (S_ISDIR(info.st_mode)) {
            entry.type = Type::folder;
            entry.mode = int(info.st_mode & 07777);
        } else if (S_ISREG(info.st_mode)) {
            entry.type = Type::file;
            // Keeps the permission bits with setuid, setgid and sticky, and drops the file type:
            // 0100644 becomes 0644, which the JSON shows as 420.
            entry.mode = int(info.st_mode & 07777);
            entry.sha256 = fileSha256(full);
        } else if (S_ISLNK(info.st_mode)) {
            entry.type = Type::link;
            const fs::path target = fs::read_symlink(it->path(), error);
            if (error) {
                fail(UpdateBundleError::unreadable, entry.path);
            }
            entry.target = decodedName(target.native());
            if (!staysInside(entry.path, entry.target)) {
                fail(UpdateBundleError::unsafeEntry, entry.path);
            }
        } else {
            // Sockets, pipes and devices end up here.
            fail(UpdateBundleError::unsafeEntry, entry.path);
        }
        entries.append(entry);
    }
    // The walk's order is not defined; sorting gives the same tree the same manifest bytes each
    // time.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

QByteArray manifest(const QList<Entry>& entries)
{
    QJsonArray list;
    for (const Entry& entry : entries) {
        QJsonObject object {{QStringLiteral("path"), entry.path}, {QStringLiteral("type"), typeName(entry.type)}};
        // A link is described by its target and has no mode; scan() and parseManifest() both leave
        // the mode untouched for it.
        if (entry.type == Type::link) {
            object.insert(QStringLiteral("target"), entry.target);
        } else {
            object.insert(QStringLiteral("mode"), entry.mode);
        }
        if (entry.type == Type::file) {
            object.insert(QStringLiteral("sha256"), entry.sha256);
        }
        list.append(object);
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("format"), 1}, {QStringLiteral("entries"), list}})
        .toJson(QJsonDocument::Indented);
}

QList<Entry> parseManifest(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject root = document.object();
    // Broken JSON yields a null document, which isObject() refuses; a missing format reads as 0.
    if (!document.isObject() || root.value(QStringLiteral("format")).toInt() != 1
        || !root.value(QStringLiteral("entries")).isArray()) {
        fail(UpdateBundleError::badManifest);
    }
    QList<Entry> entries;
    QSet<QString> seen;
    for (const QJsonValue& value : root.value(QStringLiteral("entries")).toArray()) {
        // An element that is not an object becomes an empty one, whose empty type is refused
        // below.
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.path = object.value(QStringLiteral("path")).toString();
        const QString type = object.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("folder")) {
            entry.type = Type::folder;
        } else if (type == QLatin1String("file")) {
            entry.type = Type::file;
            entry.sha256 = object.value(QStringLiteral("sha256")).toString();
        } else if (type == QLatin1String("link")) {
            entry.type = Type::link;
            entry.target = object.value(QStringLiteral("target")).toString();
        } else {
            fail(UpdateBundleError::badManifest);
        }
        if (entry.type != Type::link) {
            // A missing or non-numeric mode becomes -1 and is refused by the next check.
            entry.mode = object.value(QStringLiteral("mode")).toInt(-1);
        }
        // A repeated path is refused because verify() keys the entries by path, where the later
        // one would silently replace the first.
        if (entry.path.isEmpty() || entry.mode < 0 || seen.contains(entry.path)) {
            fail(UpdateBundleError::badManifest);
        }
        seen.insert(entry.path);
        entries.append(entry);
    }
    return entries;
}

void sign(const QString& bundle, const QByteArray& privateKey)
{
    // The same scan as in verify(), so a tree with a forbidden entry fails here before anything is
    // signed.
    const QByteArray bytes = manifest(scan(bundle));
    const std::optional<QByteArray> signature = Crypto::ed25519Sign(privateKey, bytes);
    if (!signature) {
        fail(UpdateBundleError::signingFailed);
    }
    QFile manifestFile(bundle + u'/' + manifestPath);
    QFile signatureFile(bundle + u'/' + signaturePath);
    // The manifest file must hold the very bytes that were signed. The signature is stored as
    // Base64 with a newline, which verify() trims off.
    if (!manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || manifestFile.write(bytes) != bytes.size()
        || !signatureFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || signatureFile.write(signature->toBase64() + '\n') < 0) {
        fail(UpdateBundleError::signingFailed);
    }
    // Mode 0644 for both files. scan() leaves them out, so their modes are not part of what is
    // signed.
    manifestFile.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    signatureFile.setPermissions(manifestFile.permissions());
}

void verify(const QString& bundle, const QByteArray& publicKey)
{
    // The layout first: a zip without a bundle at its top is refused before anything is read.
    const QList<Entry> onDisk = scan(bundle);
    const QString manifestFile = bundle + u'/' + manifestPath;
    const QString signatureFile = bundle + u'/' + signaturePath;
    if (!isRegularFile(manifestFile) || !isRegularFile(signatureFile)) {
        fail(UpdateBundleError::unsigned_);
    }
    QFile manifestReader(manifestFile);
    QFile signatureReader(signatureFile);
    if (!manifestReader.open(QIODevice::ReadOnly) || !signatureReader.open(QIODevice::ReadOnly)) {
        fail(UpdateBundleError::unreadable);
    }
    const QByteArray bytes = manifestReader.readAll();
    // Strict decoding: a stray character fails instead of being skipped, and the failure is
    // reported as a bad signature.
    const auto signature
        = QByteArray::fromBase64Encoding(signatureReader.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // The order matters: the manifest is parsed only after its bytes have been verified, so
    // parseManifest() works on signed content.
    if (!signature || !Crypto::ed25519Verify(publicKey, bytes, *signature)) {
        fail(UpdateBundleError::badSignature);
    }
    const QList<Entry> signedEntries = parseManifest(bytes);
    QHash<QString, Entry> expected;
    for (const Entry& entry : signedEntries) {
        expected.insert(entry.path, entry);
    }
    // Each match is struck off, so what is left at the end was signed but is not on disk. With a,
    // b and c signed and a, b and d on disk, d stops the check as an extra entry; without d, c is
    // reported missing.
    for (const Entry& entry : onDisk) {
        const auto found = expected.constFind(entry.path);
        if (found == expected.constEnd()) {
            fail(UpdateBundleError::extraEntry, entry.path);
        }
        if (!(*found == entry)) {
            fail(UpdateBundleError::changedEntry, entry.path);
        }
        expected.remove(entry.path);
    }
    if (!expected.isEmpty()) {
        fail(UpdateBundleError::missingEntry, expected.begin()->path);
    }
}

} // namespace UpdateBundle
