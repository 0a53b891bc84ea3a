#pragma once

#include "host/common/HostNames.h"
#include "shared/browser/AutofillSharedEntry.h"
#include "shared/browser/AutofillSharedHosts.h"
#include "shared/browser/AutofillSharedNewLogin.h"
#include "shared/browser/AutofillSharedNewPasskey.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class GroupFolder;
class Keychain;

// The sealed files through which the main application, the browser host and the extensions meet:
// "autofill.bin" (what may be filled), "new-logins.bin" and "new-passkeys.bin" (what the others
// queued). Each file is one AES-GCM box (nonce, ciphertext, tag) over a JSON array, sealed with
// the key "autofill-key" of the shared keychain access group.
//
// `groupFolder` is the app-group folder; when it is not available, loads give nothing and saves do
// nothing. `keychain` is the keychain of the shared access group (RealPlatform::kSharedAccessGroup).
// Nothing here reports an error: a load that fails gives the empty list, a save that fails leaves
// the file as it was.
namespace AutofillShared {

inline const QString kKeyAccount = QLatin1String(HostNames::kKeyAccount);
inline const QString kEntriesFileName = QLatin1String(HostNames::kEntriesFileName);
inline const QString kNewLoginsFileName = QStringLiteral("new-logins.bin");
inline const QString kNewPasskeysFileName = QStringLiteral("new-passkeys.bin");

// The sealing key. Only a writer (`create` true) makes one, and only when none exists; a key of
// another length than 16, 24 or 32 bytes counts as no key.
std::optional<QByteArray> autofillKey(Keychain& keychain, bool create);
// Reading only; never creates.
std::optional<QByteArray> autofillKey(const Keychain& keychain);

std::optional<QString> containerFileURL(const GroupFolder& groupFolder, const QString& fileName);

QList<Entry> loadEntries(const GroupFolder& groupFolder, const Keychain& keychain);
// Only the entries `keep` takes, in their order; the file is read as a whole all the same (one
// unreadable entry still gives the empty list).
QList<Entry> loadEntries(const GroupFolder& groupFolder, const Keychain& keychain, const EntryFilter& keep);
// Writes also an empty list, so readers then see no entries.
void saveEntries(const GroupFolder& groupFolder, Keychain& keychain, const QList<Entry>& entries);
// The same for entries already encoded, each as Entry::encoded gives it, with the key looked up
// before (autofillKey(keychain, true)), for a thread that must not touch the keychain.
void saveEncodedEntries(const GroupFolder& groupFolder, const QByteArray& key, const QList<QByteArray>& encoded);
// One read-change-write of "autofill.bin" under an exclusive lock on "autofill.bin.lock", which
// saveEntries takes too: `change` gets the entries as they are now (empty when unreadable). False
// when the lock could not be had or the write failed.
bool changeEntries(
    const GroupFolder& groupFolder, Keychain& keychain, const std::function<void(QList<Entry>&)>& change);

// The queues. Every change of a queue file happens under an exclusive lock on a lock file beside
// it, so changes of different processes never overwrite each other. An empty list deletes the file.
QList<NewLogin> loadNewLogins(const GroupFolder& groupFolder, const Keychain& keychain);
void saveNewLogins(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewLogin>& logins);
// One locked read-change-write: `change` gets the queue as it is now (empty when unreadable) and
// edits it; the result is written back. False when a needed write did not happen.
bool changeNewLogins(
    const GroupFolder& groupFolder, Keychain& keychain, const std::function<void(QList<NewLogin>&)>& change);
// Adds to the end of the queue in one locked read-change-write; false when nothing was written.
bool appendNewLogins(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewLogin>& logins);
// Takes the given records (as loaded earlier) out of the queue and keeps whatever was queued
// since; an unreadable queue file is left alone.
void removeNewLogins(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewLogin>& taken);

QList<NewPasskey> loadNewPasskeys(const GroupFolder& groupFolder, const Keychain& keychain);
void saveNewPasskeys(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewPasskey>& passkeys);
// Adds to the end of the queue in one locked read-change-write. A queue file that exists but cannot
// be read (damaged, or sealed under another key) may hold the only copy of a passkey: it is left as
// it is, and the result is false, as when nothing could be written.
bool appendNewPasskeys(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewPasskey>& passkeys);
void removeNewPasskeys(const GroupFolder& groupFolder, Keychain& keychain, const QList<NewPasskey>& taken);

} // namespace AutofillShared
