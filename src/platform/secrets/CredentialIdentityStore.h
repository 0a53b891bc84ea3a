#pragma once

#include "platform/QltError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <array>
#include <exception>
#include <optional>
#include <string>

class GroupFolder;

// One credential the system may offer in its own AutoFill lists before it asks our extension.
struct CredentialIdentity
{
    enum class Type
    {
        password,
        oneTimeCode,
        passkey,
    };

    Type type = Type::password;
    // The site's host (a domain) for passwords and one-time codes; the relying party for passkeys.
    QString service;
    // The user name; for one-time codes the label shown.
    QString user;
    // The item's id as upper-case UUID text: what the system hands back to the extension.
    QString recordIdentifier;
    // Passkeys only.
    QByteArray credentialID;
    QByteArray userHandle;

    friend bool operator==(const CredentialIdentity&, const CredentialIdentity&) = default;
};

enum class CredentialIdentityError
{
    cannotWrite,
};

QString userMessage(CredentialIdentityError error);

class CredentialIdentityException : public QltError
{
public:
    explicit CredentialIdentityException(CredentialIdentityError error);
    CredentialIdentityError error() const { return m_error; }

private:
    CredentialIdentityError m_error;
};

// The system's store of this application's credential identities.
class CredentialIdentityStore
{
public:
    virtual ~CredentialIdentityStore() = default;

    // Whether the system takes identities from this application at all.
    virtual QCoro::Task<bool> isEnabled() = 0;
    // Puts `identities` in place of all this application's identities, in one step.
    // Throws CredentialIdentityException when they could not be stored; the old set then stays.
    virtual QCoro::Task<> replaceAll(QList<CredentialIdentity> identities) = 0;
};

// The Linux stand-in: the file "credential-identities.json" in the group folder, which
// qltpass-autofill reads in the role of the system. It holds a JSON array of objects with the keys
// "type" ("password", "oneTimeCode" or "passkey"), "service", "user" and "recordIdentifier", and
// for passkeys "credentialID" and "userHandle" in base64. Linux has no choice of AutoFill provider,
// so the store is enabled whenever the group folder can be used.
class FileCredentialIdentityStore final : public CredentialIdentityStore
{
public:
    static constexpr const char* kFileName = "credential-identities.json";

    // The folder must outlive the store.
    explicit FileCredentialIdentityStore(const GroupFolder& folder);
    ~FileCredentialIdentityStore() override;

    QCoro::Task<bool> isEnabled() override;
    // The file is replaced as a whole (temporary file and rename), so a reader sees the old or the
    // new set, never a part. Writes run off the main thread, one after another in call order, so
    // the last call's set is the one that stays. A set equal to the one this store last wrote, to
    // a file still as it was written, is not written again: most saves change no identity.
    QCoro::Task<> replaceAll(QList<CredentialIdentity> identities) override;

    // What the file holds: empty when it is missing or damaged; entries that do not decode are
    // left out.
    static QList<CredentialIdentity> read(const GroupFolder& folder);

    static QByteArray encode(const QList<CredentialIdentity>& identities);
    static QList<CredentialIdentity> decode(const QByteArray& json);

private:
    // The last set written and the file it made; the writer's thread alone uses it.
    struct Written
    {
        QList<CredentialIdentity> identities;
        // The file's device, inode, size and change time: a rename or write over it changes them.
        std::array<qint64, 5> file {};
    };

    const GroupFolder& m_folder;
    std::optional<Written> m_written;
    QThreadPool m_writer;
};
