#include "shared/browser/AutofillShared.h"

#include "host/common/UniqueFd.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/PrivateFiles.h"
#include "platform/secrets/Crypto.h"
#include "platform/secrets/Keychain.h"
#include "shared/JsonWriter.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace AutofillShared {

namespace {

constexpr qsizetype kNewKeyLength = 32;
// Queue changes take milliseconds; a lock held longer than this belongs to a stuck process, and
// giving up (the change is not made) is better than hanging the caller.
constexpr std::chrono::seconds kLockPatience {5};

std::optional<QByteArray> usableKey(const Keychain::Lookup& lookup)
{
    if (lookup.status != Keychain::Status::success || !Crypto::isGcmKeyLength(lookup.data.size())) {
        return std::nullopt;
    }
    return lookup.data;
}

// What reading one exchange file found.
template <typename Record> struct FileContents
{
    enum class State
    {
        absent,
        unreadable,
        read
    };
    State state = State::absent;
    QList<Record> records;
};

// Reads a sealed file and opens it in the one buffer: the text is `box` from
// Crypto::kGcmNonceLength on, followed by the tag and at least kDecodePadding spare bytes.
enum class Unsealed
{
    absent,
    unreadable,
    opened
};
Unsealed unseal(const QString& path, const Keychain& keychain, QByteArray& box)
{
    QFile file(path);
    if (!file.exists()) {
        return Unsealed::absent;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return Unsealed::unreadable;
    }
    // Writers replace the file in one rename, so the open file keeps its size; a file that grows
    // all the same is read to its end.
    const qsizetype expected = qsizetype(file.size());
    box.reserve(expected + kDecodePadding);
    box.resize(expected);
    const qint64 read = expected > 0 ? file.read(box.data(), expected) : 0;
    if (read < 0) {
        return Unsealed::unreadable;
    }
    box.truncate(qsizetype(read));
    if (!file.atEnd()) {
        box.append(file.readAll());
    }
    if (file.error() != QFileDevice::NoError) {
        return Unsealed::unreadable;
    }
    const auto key = autofillKey(keychain);
    if (!key || !Crypto::openGcmInPlace(*key, box)) {
        return Unsealed::unreadable;
    }
    return Unsealed::opened;
}

template <typename Record> using Filter = std::function<bool(const Record&)>;

template <typename Record> std::optional<QList<Record>> decode(const QByteArray& box, const Filter<Record>& keep)
{
    const QByteArrayView text(
        box.constData() + Crypto::kGcmNonceLength, box.size() - Crypto::kGcmNonceLength - Crypto::kGcmTagLength);
    if constexpr (std::is_same_v<Record, Entry>) {
        // Read on every browser request: straight from the text, without a tree.
        const qsizetype after = box.capacity() - box.size() + Crypto::kGcmTagLength;
        return decodeEntries(text, after >= kDecodePadding, keep);
    } else {
        // One bad record spoils the file.
        return Json::parseArray<Record>(QByteArray::fromRawData(text.data(), text.size()));
    }
}

template <typename Record>
FileContents<Record> readFile(const QString& path, const Keychain& keychain, const Filter<Record>& keep = {})
{
    using Contents = FileContents<Record>;
    QByteArray box;
    switch (unseal(path, keychain, box)) {
    case Unsealed::absent:
        return {};
    case Unsealed::unreadable:
        return {Contents::State::unreadable, {}};
    case Unsealed::opened:
        break;
    }
    auto records = decode<Record>(box, keep);
    if (!records) {
        return {Contents::State::unreadable, {}};
    }
    return {Contents::State::read, std::move(*records)};
}

template <typename Record>
QList<Record> load(const GroupFolder& groupFolder, const QString& fileName, const Keychain& keychain)
{
    const auto path = containerFileURL(groupFolder, fileName);
    return path ? readFile<Record>(*path, keychain).records : QList<Record>();
}

// Seals the text and replaces the file in one rename, so a reader sees the old or the new file.
bool writeSealedText(const QString& path, const QByteArray& key, const QByteArray& plain)
{
    const auto box = Crypto::sealGcm(key, plain);
    if (!box) {
        return false;
    }
    return PrivateFiles::writeAtomically(path, *box);
}

// The records as one JSON array, sealed as writeSealedText seals it.
template <typename Record> bool writeSealed(const QString& path, const QByteArray& key, const QList<Record>& records)
{
    QByteArray plain;
    if constexpr (requires(const Record& record, JsonWriter& out) { record.writeJson(out); }) {
        // Thousands of entries at every publication: written straight out, no tree to print.
        JsonWriter out(records.size() * 256);
        out.beginArray();
        for (const Record& record : records) {
            record.writeJson(out);
        }
        out.endArray();
        plain = out.take();
    } else {
        Json::Value array = Json::Value::array();
        for (const Record& record : records) {
            array.push_back(record.toJson());
        }
        plain = Json::dump(array);
    }
    return writeSealedText(path, key, plain);
}

template <typename Record> bool writeFile(const QString& path, Keychain& keychain, const QList<Record>& records)
{
    const auto key = autofillKey(keychain, true);
    return key && writeSealed(path, *key, records);
}

// An exclusive flock(2) on "<file>.lock", held for the life of the object. The lock file itself is
// never removed: removing it would let two processes lock different files.
class FileLock
{
public:
    explicit FileLock(const QString& filePath)
        : m_fd(::open(
            QFile::encodeName(filePath + u".lock"_qs).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (!m_fd.valid()) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                m_fd.reset();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    bool held() const { return m_fd.valid(); }

private:
    // Closing it releases the lock.
    UniqueFd m_fd;
};

// Writes the queue, or removes the file when nothing is left. The caller holds the lock.
template <typename Record> bool storeQueue(const QString& path, Keychain& keychain, const QList<Record>& records)
{
    if (records.isEmpty()) {
        return QFile::remove(path) || !QFile::exists(path);
    }
    return writeFile(path, keychain, records);
}

template <typename Record>
void saveQueue(
    const GroupFolder& groupFolder, const QString& fileName, Keychain& keychain, const QList<Record>& records)
{
    const auto path = containerFileURL(groupFolder, fileName);
    if (!path) {
        return;
    }
    const FileLock lock(*path);
    if (lock.held()) {
        storeQueue(*path, keychain, records);
    }
}

// What a change does with a queue file that exists but cannot be read.
enum class Unreadable
{
    replace, // it holds nothing anyone can take in
    keep, // it may hold what nobody else has (a passkey's only copy): leave it, change nothing
};

// One locked read-change-write of a queue.
template <typename Record>
bool changeQueue(const GroupFolder& groupFolder, const QString& fileName, Keychain& keychain,
    const std::function<void(QList<Record>&)>& change, Unreadable unreadable = Unreadable::replace)
{
    const auto path = containerFileURL(groupFolder, fileName);
    if (!path) {
        return false;
    }
    const FileLock lock(*path);
    if (!lock.held()) {
        return false;
    }
    const auto contents = readFile<Record>(*path, keychain);
    if (contents.state == FileContents<Record>::State::unreadable && unreadable == Unreadable::keep) {
        return false;
    }
    const QList<Record>& before = contents.records;
    QList<Record> after = before;
    change(after);
    return after == before || storeQueue(*path, keychain, after);
}

template <typename Record>
void removeFromQueue(
    const GroupFolder& groupFolder, const QString& fileName, Keychain& keychain, const QList<Record>& taken)
{
    const auto path = containerFileURL(groupFolder, fileName);
    if (!path || taken.isEmpty()) {
        return;
    }
    const FileLock lock(*path);
    if (!lock.held()) {
        return;
    }
    auto contents = readFile<Record>(*path, keychain);
    if (contents.state != FileContents<Record>::State::read) {
        return; // nothing to remove, or nothing we may judge
    }
    // One queued record per taken one, so a record queued twice and taken once stays once.
    for (const Record& record : taken) {
        contents.records.removeOne(record);
    }
    storeQueue(*path, keychain, contents.records);
}

} // namespace

std::optional<QByteArray> autofillKey(const Keychain& keychain)
{
    return usableKey(keychain.find(kKeyAccount));
}

std::optional<QByteArray> autofillKey(Keychain& keychain, bool create)
{
    const Keychain::Lookup found = keychain.find(kKeyAccount);
    if (found.status == Keychain::Status::success || !create) {
        return usableKey(found); // an existing item is never replaced, whatever it holds
    }
    QByteArray key = Crypto::randomBytes(kNewKeyLength);
    if (keychain.add(kKeyAccount, key) == Keychain::Status::success) {
        return key;
    }
    // The add is add-if-absent: a failure may mean another writer made the key just now.
    return usableKey(keychain.find(kKeyAccount));
}

std::optional<QString> containerFileURL(const GroupFolder& groupFolder, const QString& fileName)
{
    if (!groupFolder.isAvailable() || groupFolder.path().isEmpty()) {
        return std::nullopt;
    }
    return groupFolder.filePath(fileName);
}

QList<Entry> loadEntries(const GroupFolder& groupFolder, const Keychain& keychain)
{
    return load<Entry>(groupFolder, kEntriesFileName, keychain);
}

QList<Entry> loadEntries(const GroupFolder& groupFolder, const Keychain& keychain, const EntryFilter& keep)
{
    const auto path = containerFileURL(groupFolder, kEntriesFileName);
    return path ? readFile<Entry>(*path, keychain, keep).records : QList<Entry>();
}

void saveEntries(const GroupFolder& groupFolder, Keychain& keychain, const QList<Entry>& entries)
{
    if (const auto path = containerFileURL(groupFolder, kEntriesFileName)) {
        // Under the lock of changeEntries, so a publication never lands inside a host's
        // read-change-write; publishing still goes ahead when the lock cannot be had.
        const FileLock lock(*path);
        writeFile(*path, keychain, entries);
    }
}

void saveEncodedEntries(const GroupFolder& groupFolder, const QByteArray& key, const QList<QByteArray>& encoded)
{
    qsizetype size = 2;
    for (const QByteArray& entry : encoded) {
        size += entry.size() + 1;
    }
    JsonWriter out(size);
    out.beginArray();
    for (const QByteArray& entry : encoded) {
        out.encoded(entry);
    }
    out.endArray();
    if (const auto path = containerFileURL(groupFolder, kEntriesFileName)) {
        const FileLock lock(*path);
        writeSealedText(*path, key, out.take());
    }
}

bool changeEntries(const GroupFolder& groupFolder, Keychain& keychain, const std::function<void(QList<Entry>&)>& change)
{
    const auto path = containerFileURL(groupFolder, kEntriesFileName);
    if (!path) {
        return false;
    }
    const FileLock lock(*path);
    if (!lock.held()) {
        return false;
    }
    QList<Entry> entries = readFile<Entry>(*path, keychain).records;
    change(entries);
    return writeFile(*path, keychain, entries);
}

QList<NewLogin> loadNewLogins(const GroupFolder& groupFolder, const Keychain& keychain)
{
    return load<NewLogin>(groupFolder, kNewLoginsFileName, keychain);
}

void saveNewLogins(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewLogin>& logins)
{
    saveQueue(groupFolder, kNewLoginsFileName, keychain, logins);
}

bool changeNewLogins(
    const GroupFolder& groupFolder, Keychain& keychain, const std::function<void(QList<NewLogin>&)>& change)
{
    return changeQueue(groupFolder, kNewLoginsFileName, keychain, change);
}

bool appendNewLogins(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewLogin>& logins)
{
    return changeNewLogins(groupFolder, keychain, [&](QList<NewLogin>& queue) { queue.append(logins); });
}

void removeNewLogins(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewLogin>& taken)
{
    removeFromQueue(groupFolder, kNewLoginsFileName, keychain, taken);
}

QList<NewPasskey> loadNewPasskeys(const GroupFolder& groupFolder, const Keychain& keychain)
{
    return load<NewPasskey>(groupFolder, kNewPasskeysFileName, keychain);
}

void saveNewPasskeys(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewPasskey>& passkeys)
{
    saveQueue(groupFolder, kNewPasskeysFileName, keychain, passkeys);
}

bool appendNewPasskeys(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewPasskey>& passkeys)
{
    return changeQueue<NewPasskey>(
        groupFolder, kNewPasskeysFileName, keychain, [&](QList<NewPasskey>& queue) { queue.append(passkeys); },
        Unreadable::keep);
}

void removeNewPasskeys(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewPasskey>& taken)
{
    removeFromQueue(groupFolder, kNewPasskeysFileName, keychain, taken);
}

} // namespace AutofillShared
