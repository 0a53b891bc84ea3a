/*
 * Keeps the identity set as one JSON file in the group folder. replaceAll hands the set to a pool
 * with a single thread, which compares it with the last write, encodes it and writes the file; the
 * waiting coroutine turns a false result into an exception. Reading goes the other way and drops
 * objects that lack a needed field. The record of the last write belongs to the pool's thread, so
 * it needs no lock.
 */
#include "platform/secrets/CredentialIdentityStore.h"

#include "platform/files/GroupFolder.h"
#include "platform/files/PrivateFiles.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QtConcurrent>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

QString userMessage(CredentialIdentityError error)
{
    switch (error) {
    case CredentialIdentityError::cannotWrite:
        return QStringLiteral("자동 완성 목록을 저장할 수 없어요.");
    }
    return {};
}

CredentialIdentityException::CredentialIdentityException(CredentialIdentityError error)
    : QltError("CredentialIdentityError", int(error), userMessage(error))
    , m_error(error)
{ }

namespace {

using Json = nlohmann::ordered_json;

// These names are part of the file format, and typeFromName compares against them. Changing one
// makes entries in existing files undecodable.
const char* typeName(CredentialIdentity::Type type)
{
    switch (type) {
    case CredentialIdentity::Type::password:
        return "password";
    case CredentialIdentity::Type::oneTimeCode:
        return "oneTimeCode";
    case CredentialIdentity::Type::passkey:
        return "passkey";
    }
    return "";
}

std::optional<CredentialIdentity::Type> typeFromName(const std::string& name)
{
    // The types are listed by hand: one added to the enum must be added here too, or its entries
    // are written but dropped on reading.
    for (const auto type : {CredentialIdentity::Type::password, CredentialIdentity::Type::oneTimeCode,
             CredentialIdentity::Type::passkey}) {
        if (name == typeName(type)) {
            return type;
        }
    }
    return std::nullopt;
}

std::optional<QString> text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// A character outside the base64 alphabet gives nothing instead of being skipped. An empty string
// decodes to empty bytes and still counts as present.
std::optional<QByteArray> bytes(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(it->get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

std::optional<CredentialIdentity> decodeOne(const Json& object)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto type = text(object, "type");
    const auto service = text(object, "service");
    const auto user = text(object, "user");
    const auto record = text(object, "recordIdentifier");
    if (!type || !service || !user || !record) {
        return std::nullopt;
    }
    CredentialIdentity identity;
    const auto known = typeFromName(type->toStdString());
    if (!known) {
        return std::nullopt;
    }
    identity.type = *known;
    identity.service = *service;
    identity.user = *user;
    identity.recordIdentifier = *record;
    // For the other types both keys are ignored, and the two fields stay empty.
    if (identity.type == CredentialIdentity::Type::passkey) {
        const auto credentialID = bytes(object, "credentialID");
        const auto userHandle = bytes(object, "userHandle");
        if (!credentialID || !userHandle) {
            return std::nullopt;
        }
        identity.credentialID = *credentialID;
        identity.userHandle = *userHandle;
    }
    return identity;
}

// The stamp Written keeps of the file at `path`; nothing when it cannot be read.
std::optional<std::array<qint64, 5>> stampOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    // Seconds and nanoseconds are both kept, so changes within one second can be told apart.
    return std::array<qint64, 5> {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), qint64(st.st_ctim.tv_sec),
        qint64(st.st_ctim.tv_nsec)};
}

} // namespace

FileCredentialIdentityStore::FileCredentialIdentityStore(const GroupFolder& folder)
    : m_folder(folder)
{
    // One thread makes the pool a queue: writes run in the order they were started, and no two
    // touch m_written at once.
    m_writer.setMaxThreadCount(1);
}

FileCredentialIdentityStore::~FileCredentialIdentityStore()
{
    // Queued writes use this object through `this`, so they must end before its members go.
    m_writer.waitForDone();
}

QCoro::Task<bool> FileCredentialIdentityStore::isEnabled()
{
    co_return m_folder.isAvailable();
}

QCoro::Task<> FileCredentialIdentityStore::replaceAll(QList<CredentialIdentity> identities)
{
    if (!m_folder.isAvailable()) {
        throw CredentialIdentityException(CredentialIdentityError::cannotWrite);
    }
    const QString path = m_folder.filePath(QLatin1String(kFileName));
    // Named, not a temporary inside co_await: g++ 12 can destroy such a lambda temporary twice.
    // Encoding thousands of identities takes milliseconds: the writer's thread does it too.
    QFuture<bool> writing = QtConcurrent::run(&m_writer, [this, path, identities = std::move(identities)]() mutable {
        // Equal identities are not enough, because the file may have been removed or replaced
        // since. stampOf then gives nothing or another stamp, neither of which equals the kept
        // one, and the set is written again.
        if (m_written && m_written->identities == identities && stampOf(path) == m_written->file) {
            return true;
        }
        // Forgotten before the write, so that after a failed one the same set is not taken for
        // stored and the next call tries again.
        m_written.reset();
        if (!PrivateFiles::writeAtomically(path, encode(identities))) {
            return false;
        }
        // Without a stamp the write still counts as done; the next call just has nothing to
        // compare with and writes in full.
        if (const auto stamp = stampOf(path)) {
            m_written = Written {std::move(identities), *stamp};
        }
        return true;
    });
    const bool written = co_await writing;
    if (!written) {
        throw CredentialIdentityException(CredentialIdentityError::cannotWrite);
    }
}

QList<CredentialIdentity> FileCredentialIdentityStore::read(const GroupFolder& folder)
{
    QFile file(folder.filePath(QLatin1String(kFileName)));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return decode(file.readAll());
}

QByteArray FileCredentialIdentityStore::encode(const QList<CredentialIdentity>& identities)
{
    Json list = Json::array();
    for (const CredentialIdentity& identity : identities) {
        Json object = {
            {"type", typeName(identity.type)},
            {"service", identity.service.toStdString()},
            {"user", identity.user.toStdString()},
            {"recordIdentifier", identity.recordIdentifier.toStdString()},
        };
        if (identity.type == CredentialIdentity::Type::passkey) {
            object["credentialID"] = identity.credentialID.toBase64().toStdString();
            object["userHandle"] = identity.userHandle.toBase64().toStdString();
        }
        list.push_back(std::move(object));
    }
    // The replace handler puts a replacement character where the text is not valid UTF-8; the
    // default handler would throw on the writer's thread. The -1 keeps the JSON on one line.
    return QByteArray::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QList<CredentialIdentity> FileCredentialIdentityStore::decode(const QByteArray& json)
{
    // With exceptions turned off, damaged or empty input gives a discarded value, which is not an
    // array and so ends as an empty list.
    const Json list = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (!list.is_array()) {
        return {};
    }
    QList<CredentialIdentity> identities;
    for (const Json& object : list) {
        // A bad object costs only itself; the entries around it are kept in their order.
        if (const auto identity = decodeOne(object)) {
            identities.append(*identity);
        }
    }
    return identities;
}
