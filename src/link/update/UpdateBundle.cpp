/*
 * Builds, signs and checks the list of what an application bundle holds. Signing walks the bundle,
 * hashes its files, turns the entries into JSON and writes that beside an Ed25519 signature over
 * the same bytes. Checking runs from cheap to costly: layout, signature, the list against the disk
 * without reading file contents, and last the hashes. Both directions share one directory walk, so
 * an entry is described the same way when signed and when checked. Failures leave as
 * UpdateBundleException through one helper; the state kept between calls is a counter of hashed
 * bytes.
 */
#include "link/update/UpdateBundle.h"

#include "platform/secrets/Crypto.h"
#include "shared/JsonCoding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

QString userMessage(UpdateBundleError error)
{
    // Without a default case the compiler can warn when a new error has no text here.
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
    case UpdateBundleError::notAZip:
        return QStringLiteral("받은 업데이트 파일이 온전한 zip 파일이 아니에요.");
    case UpdateBundleError::tooLarge:
        return QStringLiteral("받은 업데이트 파일이 너무 커요.");
    case UpdateBundleError::notNewer:
        return QStringLiteral("받은 업데이트가 지금 버전보다 새 버전이 아니에요.");
    case UpdateBundleError::stopped:
        return QStringLiteral("업데이트 확인을 멈췄어요.");
    }
    // Reached only with a value outside the enumeration.
    return {};
}

// The enumerator's number becomes the error code, so inserting one in the middle of the
// enumeration renumbers those after it. The path follows the message after a blank and is also
// kept apart for callers that need it alone.
UpdateBundleException::UpdateBundleException(UpdateBundleError error, const QString& path)
    : QltError("UpdateBundleError", int(error), path.isEmpty() ? userMessage(error) : userMessage(error) + u' ' + path)
    , m_error(error)
    , m_path(path)
{ }

namespace UpdateBundle {

namespace {

using Type = Entry::Type;

// 2: file entries carry their size.
constexpr int kFormat = 2;

// Being noreturn, it lets callers go on as if the checked condition held, without a return after
// it.
[[noreturn]] void fail(UpdateBundleError error, const QString& path = {})
{
    throw UpdateBundleException(error, path);
}

// These words are part of the signed format: parseManifest compares against the same ones and
// refuses others.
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

// Counts for the whole process and is not reset; bytes of a file that is then refused count too.
// Atomic, so bytesHashed may be called from another thread while a check is hashing.
std::atomic<qint64> hashedBytes {0};

// The SHA-256 of the file, reading no more than `size` bytes and one: nothing when it holds another
// number of bytes.
std::optional<QString> fileSha256(const QString& path, qint64 size, const std::stop_token& stop = {})
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(UpdateBundleError::unreadable, path);
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    // The one byte past the size shows a file that is too long without reading the rest. With size
    // 10, a file of 5000 bytes gives 11 and ends the loop; one of exactly 10 gives 10, then a read
    // of one byte returns 0.
    while (total <= size) {
        // Asked before each piece of at most 64 KiB, so a stop need not wait for the end of a
        // large file.
        if (stop.stop_requested()) {
            fail(UpdateBundleError::stopped);
        }
        const qint64 read = file.read(chunk.data(), std::min<qint64>(chunk.size(), size + 1 - total));
        if (read < 0) {
            fail(UpdateBundleError::unreadable, path);
        }
        if (read == 0) {
            break;
        }
        hashedBytes += read;
        total += read;
        hash.addData(QByteArrayView(chunk.constData(), read));
    }
    // Catches both directions: a shorter file ends the loop early, a longer one leaves total at
    // size + 1.
    if (total != size) {
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The whole file when it is no longer than `limit`; nothing when it is longer.
std::optional<QByteArray> readAtMost(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(UpdateBundleError::unreadable, path);
    }
    // Asking for one byte more than allowed tells a file of exactly the limit from a longer one.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        return std::nullopt;
    }
    return bytes;
}

// A name that does not survive decoding and encoding again could stand for two entries.
QString decodedName(const std::string& native)
{
    QString name = QFile::decodeName(QByteArray::fromStdString(native));
    // Where names are UTF-8, a stray byte 0xFF decodes to the replacement character, which encodes
    // to three other bytes, so the name is refused.
    if (QFile::encodeName(name).toStdString() != native) {
        fail(UpdateBundleError::unsafeEntry, name);
    }
    return name;
}

// lstat looks at the path itself, so a link to a regular file does not count as one.
bool isRegularFile(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// A link's target must be relative and lead to a place inside the bundle, whatever the folders.
bool staysInside(const QString& linkPath, const QString& target)
{
    // An absolute target would point at the same place wherever the bundle lies, so it is refused
    // even if that is inside.
    if (target.isEmpty() || target.startsWith(u'/')) {
        return false;
    }
    // Works on the text alone, so the target need not exist. For the link Contents/lib/a, the
    // target ../b resolves to Contents/b and passes, while ../../../x resolves to ../x and is
    // refused. A link to the bundle folder itself resolves to "." and is refused too.
    const qsizetype slash = linkPath.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : linkPath.left(slash);
    const QString resolved = QDir::cleanPath(folder.isEmpty() ? target : folder + u'/' + target);
    return resolved != QLatin1String("..") && !resolved.startsWith(QLatin1String("../"))
        && resolved != QLatin1String(".");
}

// The bundle folder must be a real folder, not a link to one, and both files must be regular
// files; whichever fails, the error is the same.
void checkLayout(const QString& bundle)
{
    struct stat top
    {
    };
    if (::lstat(QFile::encodeName(bundle).constData(), &top) != 0 || !S_ISDIR(top.st_mode)
        || !isRegularFile(bundle + QStringLiteral("/Contents/Info.json"))
        || !isRegularFile(bundle + QStringLiteral("/Contents/bin/qltpass"))) {
        fail(UpdateBundleError::notABundle);
    }
}

// Every entry with its type, mode, size and target, no file read.
QList<Entry> scanLayout(const QString& bundle)
{
    checkLayout(bundle);
    QList<Entry> entries;
    std::error_code error;
    const fs::path root(QFile::encodeName(bundle).toStdString());
    // Without the option to follow folder links, a linked folder shows up as one link entry and
    // the walk does not enter it.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error) {
        fail(UpdateBundleError::unreadable, bundle);
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            fail(UpdateBundleError::unreadable, bundle);
        }
        // Paths are taken relative to the bundle, so the list holds wherever the bundle is
        // unpacked.
        const fs::path relative = it->path().lexically_relative(root);
        QStringList parts;
        for (const fs::path& part : relative) {
            parts << decodedName(part.native());
        }
        Entry entry;
        entry.path = parts.join(u'/');
        // The manifest cannot contain its own hash, and the signature is made after it. Listed
        // here, both would also show up as extra entries in verify. The whole relative path is
        // compared, so a manifest.json in another folder is still an entry.
        if (entry.path == manifestPath || entry.path == signaturePath) {
            continue;
        }
        struct stat info
        {
        };
        if (::lstat(it->path().c_str(), &info) != 0) {
            fail(UpdateBundleError::unreadable, entry.path);
        }
        if (S_ISDIR(info.st_mode)) {
            entry.type = Type::folder;
            // The mask keeps the set-user-ID, set-group-ID and sticky bits besides the usual nine,
            // so a change to one of them is noticed.
            entry.mode = int(info.st_mode & 07777);
        } else if (S_ISREG(info.st_mode)) {
            entry.type = Type::file;
            entry.mode = int(info.st_mode & 07777);
            // Also the bound for the later hashing: fileSha256 reads at most one byte more than
            // this.
            entry.size = qint64(info.st_size);
        } else if (S_ISLNK(info.st_mode)) {
            entry.type = Type::link;
            const fs::path target = fs::read_symlink(it->path(), error);
            if (error) {
                fail(UpdateBundleError::unreadable, entry.path);
            }
            entry.target = decodedName(target.native());
            // Checked while scanning, so sign refuses such a link just as verify does.
            if (!staysInside(entry.path, entry.target)) {
                fail(UpdateBundleError::unsafeEntry, entry.path);
            }
        } else {
            // Pipes, sockets and devices end here, before anything tries to open them; opening a
            // pipe to read could block.
            fail(UpdateBundleError::unsafeEntry, entry.path);
        }
        entries.append(entry);
    }
    // The walk's order depends on the file system. Sorting gives the same tree the same manifest
    // bytes and makes the first reported problem repeatable.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

QString filePath(const QString& bundle, const Entry& entry)
{
    return bundle + u'/' + entry.path;
}

// The entry as signed apart from its hash.
bool sameLayout(const Entry& a, const Entry& b)
{
    // The hash stays out because entries from scanLayout have none yet; verify compares it in its
    // last step.
    return a.path == b.path && a.type == b.type && a.mode == b.mode && a.size == b.size && a.target == b.target;
}

} // namespace

QList<Entry> scan(const QString& bundle)
{
    QList<Entry> entries = scanLayout(bundle);
    for (Entry& entry : entries) {
        if (entry.type == Type::file) {
            const auto sha256 = fileSha256(filePath(bundle, entry), entry.size);
            if (!sha256) {
                fail(UpdateBundleError::unreadable, entry.path); // it changed while it was read
            }
            entry.sha256 = *sha256;
        }
    }
    return entries;
}

QByteArray manifest(const QList<Entry>& entries)
{
    QJsonArray list;
    for (const Entry& entry : entries) {
        QJsonObject object {{QStringLiteral("path"), entry.path}, {QStringLiteral("type"), typeName(entry.type)}};
        // Links carry no mode. Both scanLayout and parseManifest leave it at 0, so sameLayout
        // still matches. Other modes are written as decimal numbers: 0755 becomes 493.
        if (entry.type == Type::link) {
            object.insert(QStringLiteral("target"), entry.target);
        } else {
            object.insert(QStringLiteral("mode"), entry.mode);
        }
        if (entry.type == Type::file) {
            object.insert(QStringLiteral("size"), entry.size);
            object.insert(QStringLiteral("sha256"), entry.sha256);
        }
        list.append(object);
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("format"), kFormat}, {QStringLiteral("entries"), list}})
        .toJson(QJsonDocument::Indented);
}

QList<Entry> parseManifest(const QByteArray& bytes)
{
    const auto document = Json::parse(bytes);
    // Another format number is refused outright rather than read as far as possible.
    if (!document || !document->is_object() || Json::integer(*document, "format") != kFormat
        || !document->contains("entries") || !document->at("entries").is_array()) {
        fail(UpdateBundleError::badManifest);
    }
    QList<Entry> entries;
    QSet<QString> seen;
    for (const Json::Value& object : document->at("entries")) {
        Entry entry;
        entry.path = Json::string(object, "path").value_or(QString());
        const QString type = Json::string(object, "type").value_or(QString());
        // Folders and links keep this 0. A file without a usable size gets nothing instead and is
        // refused below.
        std::optional<qint64> size = 0;
        if (type == QLatin1String("folder")) {
            entry.type = Type::folder;
        } else if (type == QLatin1String("file")) {
            entry.type = Type::file;
            size = Json::integer(object, "size");
            // A missing hash passes here as an empty string, but it cannot equal the 64 hex digits
            // of a real one, so verify refuses the file.
            entry.sha256 = Json::string(object, "sha256").value_or(QString());
        } else if (type == QLatin1String("link")) {
            entry.type = Type::link;
            entry.target = Json::string(object, "target").value_or(QString());
        } else {
            fail(UpdateBundleError::badManifest);
        }
        std::optional<int> mode = 0;
        if (entry.type != Type::link) {
            mode = Json::integerIn<int>(object.contains("mode") ? object.at("mode") : Json::Value());
        }
        // A path listed twice is refused because verify keys its table by path, where the second
        // entry would silently replace the first.
        if (entry.path.isEmpty() || !mode || *mode < 0 || *mode > 07777 || !size || *size < 0
            || seen.contains(entry.path)) {
            fail(UpdateBundleError::badManifest);
        }
        entry.mode = *mode;
        entry.size = *size;
        seen.insert(entry.path);
        entries.append(entry);
    }
    return entries;
}

void sign(const QString& bundle, const QByteArray& privateKey)
{
    // Scanned before anything is written. The scan leaves out an earlier manifest and signature,
    // so a bundle can be signed again. Any later change to an entry's bytes, mode or target makes
    // verify refuse the bundle.
    const QByteArray bytes = manifest(scan(bundle));
    const std::optional<QByteArray> signature = Crypto::ed25519Sign(privateKey, bytes);
    if (!signature) {
        fail(UpdateBundleError::signingFailed);
    }
    QFile manifestFile(bundle + u'/' + manifestPath);
    QFile signatureFile(bundle + u'/' + signaturePath);
    // The line end after the base64 text is trimmed again by verify.
    if (!manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || manifestFile.write(bytes) != bytes.size()
        || !signatureFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || signatureFile.write(signature->toBase64() + '\n') < 0) {
        fail(UpdateBundleError::signingFailed);
    }
    manifestFile.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    signatureFile.setPermissions(manifestFile.permissions());
}

void verify(const QString& bundle, const QByteArray& publicKey, const std::stop_token& stop)
{
    // The layout first: a zip without a bundle at its top is refused before anything is read.
    checkLayout(bundle);
    const QString manifestFile = bundle + u'/' + manifestPath;
    const QString signatureFile = bundle + u'/' + signaturePath;
    // Links are refused here as well. This matters because scanLayout skips both paths before it
    // looks at their type.
    if (!isRegularFile(manifestFile) || !isRegularFile(signatureFile)) {
        fail(UpdateBundleError::unsigned_);
    }
    // Then the signature, so nothing the key's owner did not sign is looked at further.
    const std::optional<QByteArray> bytes = readAtMost(manifestFile, kMaxManifestBytes);
    // An Ed25519 signature is 64 bytes, 88 characters in base64, so 1024 leaves ample room.
    const std::optional<QByteArray> signatureText = readAtMost(signatureFile, 1024);
    // A signature file over the limit is treated like undecodable text, so both end as
    // badSignature. Aborting on errors refuses foreign characters that the default decoding would
    // skip.
    const auto signature = signatureText
        ? QByteArray::fromBase64Encoding(signatureText->trimmed(), QByteArray::AbortOnBase64DecodingErrors)
        : QByteArray::FromBase64Result {{}, QByteArray::Base64DecodingStatus::IllegalInputLength};
    // The order matters: the manifest and the signature are dereferenced only after both are known
    // to be there.
    if (!bytes || !signature || !Crypto::ed25519Verify(publicKey, *bytes, *signature)) {
        fail(UpdateBundleError::badSignature);
    }
    // Parses the very bytes the signature was checked over; reading the file again could give
    // different ones.
    const QList<Entry> signedEntries = parseManifest(*bytes);
    QHash<QString, Entry> expected;
    for (const Entry& entry : signedEntries) {
        expected.insert(entry.path, entry);
    }
    // Then every entry as listed, sizes included, before a byte of any file is read.
    const QList<Entry> onDisk = scanLayout(bundle);
    for (const Entry& entry : onDisk) {
        const auto found = expected.constFind(entry.path);
        if (found == expected.constEnd()) {
            fail(UpdateBundleError::extraEntry, entry.path);
        }
        if (!sameLayout(*found, entry)) {
            fail(UpdateBundleError::changedEntry, entry.path);
        }
    }
    // Every entry on disk was found in the table and paths are unique on both sides, so a
    // different count can only mean that signed entries are absent. With three signed and two on
    // disk, the loops below name the missing one.
    if (expected.size() != onDisk.size()) {
        QSet<QString> present;
        for (const Entry& entry : onDisk) {
            present.insert(entry.path);
        }
        for (const Entry& entry : signedEntries) {
            if (!present.contains(entry.path)) {
                fail(UpdateBundleError::missingEntry, entry.path);
            }
        }
    }
    // Last the bytes, never more of a file than its signed size and one.
    for (const Entry& entry : onDisk) {
        // A file whose length changed since the scan yields no hash, which is unequal to any
        // string, so it counts as changed. A stop request leaves from inside fileSha256 with its
        // own error.
        if (entry.type == Type::file
            && fileSha256(filePath(bundle, entry), entry.size, stop) != expected.value(entry.path).sha256) {
            fail(UpdateBundleError::changedEntry, entry.path);
        }
    }
}

qint64 bytesHashed()
{
    return hashedBytes;
}

} // namespace UpdateBundle
