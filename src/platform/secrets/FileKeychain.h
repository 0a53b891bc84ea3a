#pragma once

#include "platform/secrets/Keychain.h"

#include <QString>

// Generic passwords of the service "QLT Pass" kept as files: one access group is one folder of
// mode 0700, $XDG_DATA_HOME/qltpass/keychain/<access group>/, and one account is one file of mode
// 0600 in it, named by the account and holding the password bytes as they are. Account names are
// limited to [a-z0-9-] (1 to 64 characters), so a name can never reach outside the folder.
class FileKeychain final : public Keychain
{
public:
    // Reads XDG_DATA_HOME now. The access group must be made of [A-Za-z0-9._-] and not start with
    // a dot; any other name gives a keychain that answers failure to everything.
    explicit FileKeychain(const QString& accessGroup);
    // A folder of the caller's choosing, for tests.
    static FileKeychain inFolder(const QString& folder);

    QString folder() const { return m_folder; }

    static bool isValidAccount(const QString& account);

    // notFound only when the folder or the file does not exist; a file or folder that cannot be
    // read, is not a regular file or folder, is a link or belongs to another user is failure.
    // Group or other bits on our own folder or file are taken away (0700, 0600) before use.
    Lookup find(const QString& account) const override;
    // Writes a temporary file and links it to the account's name, so the item appears whole or not
    // at all, and an existing item (or one made at the same moment by another process) is never
    // replaced: the loser gets duplicateItem.
    Status add(const QString& account, const QByteArray& data) override;
    Status remove(const QString& account) override;

private:
    FileKeychain() = default;

    QString m_folder; // empty: unusable access group
};
