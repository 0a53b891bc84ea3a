// Attachment bodies outside saving: opening one as a plain file, and deleting the "File" records
// that no item refers to any more.
#include "core/OpenedFiles.h"
#include "core/Vault.h"
#include "core/VaultError.h"
#include "core/disk/OpenedFileError.h"
#include "core/sync/CloudRecords.h"
#include "platform/Clock.h"
#include "platform/cloud/CloudError.h"
#include "platform/files/FolderError.h"
#include "platform/files/PrivateFiles.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOpenedFolderName = QStringLiteral("열어본 파일");

// A descriptor closed with its owner.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// The folder of opened copies, opened without following a link and accepted only when it is a
// folder of this user; its mode is brought to 0700. It lies in this user's runtime folder, but a
// folder or link found there under our name must still never receive a plain copy.
int openPrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A name that stays inside the folder: the last component of a path, and the attachment's id in
// place of nothing, "." or "..".
QString openedFileName(const Attachment& attachment)
{
    QString name = attachment.name;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        name = name.mid(slash + 1);
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0))) {
        name = Json::uuidText(attachment.id);
    }
    return name;
}

// Replaces the copy: the old file goes first, the new one is made exclusively with mode 0600, so
// nothing that appeared under the name in between is written through.
void writeOpenedFile(int folder, const QString& name, const QByteArray& body)
{
    const QByteArray native = QFile::encodeName(name);
    ::unlinkat(folder, native.constData(), 0);
    const Descriptor file(
        ::openat(folder, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        throw OpenedFileException(OpenedFileError::cannotWrite);
    }
    qsizetype written = 0;
    while (written < body.size()) {
        const ssize_t n = ::write(file.get(), body.constData() + written, size_t(body.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::unlinkat(folder, native.constData(), 0); // no half copy stays behind
            throw OpenedFileException(OpenedFileError::cannotWrite);
        }
        written += n;
    }
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// True when a member named by `quotedKey` holds anything but an empty array or null. A key inside
// a string value cannot match (its quotes are escaped there); a nested object's member of the same
// name can, which only makes the answer more careful.
bool holdsSomethingUnder(QByteArrayView json, const char* quotedKey)
{
    const QByteArrayView key(quotedKey);
    for (qsizetype at = json.indexOf(key); at >= 0; at = json.indexOf(key, at + 1)) {
        qsizetype i = at + key.size();
        while (i < json.size() && isJsonSpace(json[i])) {
            ++i;
        }
        if (i >= json.size() || json[i] != ':') {
            continue; // a value that merely equals the key's name
        }
        ++i;
        while (i < json.size() && isJsonSpace(json[i])) {
            ++i;
        }
        if (json.sliced(i).startsWith("null")) {
            continue;
        }
        if (i >= json.size() || json[i] != '[') {
            return true;
        }
        ++i;
        while (i < json.size() && isJsonSpace(json[i])) {
            ++i;
        }
        if (i >= json.size() || json[i] != ']') {
            return true;
        }
    }
    return false;
}

} // namespace

QString OpenedFiles::folder()
{
    return PrivateFiles::runtimeFolder() + QLatin1Char('/') + kOpenedFolderName;
}

void OpenedFiles::remove()
{
    QString path;
    try {
        path = OpenedFiles::folder();
    } catch (const FolderException&) {
        return; // no folders of this user: nothing was ever opened
    }
    const Descriptor folder(openPrivateFolder(path));
    if (!folder.valid()) {
        return; // none, or not ours to empty
    }
    DIR* listing = ::fdopendir(::dup(folder.get()));
    if (!listing) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        ::unlinkat(folder.get(), name.constData(), 0);
    }
    ::closedir(listing);
}

QCoro::Task<QUrl> Vault::openAttachment(Attachment attachment, Item item)
{
    const auto vault = vaultInfo(item);
    if (!vault) {
        throw VaultException(VaultError::missingFile);
    }
    const std::stop_token locked = m_untilLock.token();
    auto fetching = fetchFile(attachment.id, vault->zoneID, vault->shared);
    const QByteArray body = co_await fetching;
    // The lock emptied the folder; a copy written now would outlive it.
    if (locked.stop_requested()) {
        throw OpenedFileException(OpenedFileError::storeLocked);
    }

    const QString folderPath = OpenedFiles::folder();
    PrivateFiles::makeFolder(PrivateFiles::runtimeFolder());
    ::mkdir(QFile::encodeName(folderPath).constData(), 0700); // may exist already
    const Descriptor folder(openPrivateFolder(folderPath));
    if (!folder.valid()) {
        throw OpenedFileException(OpenedFileError::unsafeFolder);
    }
    const QString name = openedFileName(attachment);
    writeOpenedFile(folder.get(), name, body);
    co_return QUrl::fromLocalFile(folderPath + QLatin1Char('/') + name);
}

QCoro::Task<int> Vault::cleanupOrphanFiles()
{
    const std::stop_token gone = m_untilGone.token();
    // While locked no item is in memory: every body would look unused.
    if (m_isLocked) {
        co_return 0;
    }
    QSet<QUuid> inUse;
    for (const Item& item : m_items) {
        for (const Attachment& attachment : item.attachments) {
            inUse.insert(attachment.id);
        }
    }
    QList<CloudRecordID> orphans;
    for (const CloudRecordID& fileID : m_sync.fileIDs()) {
        const auto id = Json::parseUuid(fileID.recordName);
        if (!id || !inUse.contains(*id)) {
            orphans.append(fileID);
        }
    }

    int deleted = 0;
    const QList<VaultInfo> vaults = m_vaults;
    for (const VaultInfo& vault : vaults) {
        const CloudZoneID zone = cloudZoneID(vault.zoneID);
        // An item of this zone that did not decode whole may refer to any of its bodies.
        if (m_sync.isDamaged(zone)) {
            continue;
        }
        std::vector<CloudRecordID> zoneOrphans;
        for (const CloudRecordID& orphan : orphans) {
            if (orphan.zoneID == zone) {
                zoneOrphans.push_back(orphan);
            }
        }
        if (zoneOrphans.empty()) {
            continue;
        }
        try {
            CloudDatabase& db = m_sync.database(vault.shared);
            auto deleting = db.modifyRecords({}, zoneOrphans, CloudDatabase::SavePolicy::ifServerRecordUnchanged, true);
            const CloudModifyResult result = co_await deleting;
            if (gone.stop_requested()) {
                co_return deleted;
            }
            for (const CloudDeleteResult& outcome : result.deleteResults) {
                if (!outcome.error) {
                    ++deleted;
                    m_sync.forgetFile(outcome.recordID);
                } else if (outcome.error->code() == CloudErrorCode::unknownItem) {
                    m_sync.forgetFile(outcome.recordID); // gone already, by someone else's hand
                }
            }
        } catch (const std::exception&) {
            // Skipped without a message; the next cleanup tries again.
        }
    }
    co_return deleted;
}

bool decodesWhole(const CloudRecord& record, const std::optional<Item>& decoded)
{
    if (!decoded) {
        return false;
    }
    const CloudValue* value = record.encryptedValue(QStringLiteral("payload"));
    const auto* payload = value ? std::get_if<QByteArray>(value) : nullptr;
    if (!payload) {
        return false;
    }
    // A list is dropped whole for one unreadable element, so only a list that came out empty can
    // have lost anything: then the payload must hold nothing under its key either. Looking at the
    // raw text spares a second parse of every item at every synchronisation.
    const std::pair<const char*, bool> lists[] = {
        {"\"urls\"", decoded->urls.isEmpty()},
        {"\"extra\"", decoded->extra.isEmpty()},
        {"\"attachments\"", decoded->attachments.isEmpty()},
        {"\"tags\"", decoded->tags.isEmpty()},
        {"\"passwordHistory\"", decoded->passwordHistory.isEmpty()},
        {"\"passkeys\"", decoded->passkeys.isEmpty()},
        {"\"apps\"", decoded->apps.isEmpty()},
    };
    for (const auto& [key, empty] : lists) {
        if (empty && holdsSomethingUnder(*payload, key)) {
            return false;
        }
    }
    return true;
}
