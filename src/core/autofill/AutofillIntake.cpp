/*
 * Takes confirmed logins and passkeys off the waiting lists and out of their queues. One template
 * serves both kinds: the entry type picks the list in the tuple and the overload that edits the
 * queue.
 */
#include "core/autofill/AutofillIntake.h"

#include "shared/browser/AutofillShared.h"

namespace {

void removeFromQueue(const GroupFolder& folder, Keychain& keychain, const QList<AutofillShared::NewLogin>& taken)
{
    AutofillShared::removeNewLogins(folder, keychain, taken);
}

void removeFromQueue(const GroupFolder& folder, Keychain& keychain, const QList<AutofillShared::NewPasskey>& taken)
{
    AutofillShared::removeNewPasskeys(folder, keychain, taken);
}

} // namespace

AutofillIntake::AutofillIntake(const GroupFolder& folder, Keychain& keychain)
    : m_folder(folder)
    , m_keychain(keychain)
{ }

template <typename Entry> void AutofillIntake::drop(const QUuid& id, quint64 serial)
{
    QList<Entry> written;
    std::get<QList<TakenEntry<Entry>>>(m_taken).removeIf([&](const TakenEntry<Entry>& taken) {
        // A later save includes the earlier ones: confirming serial 5 drops entries waiting at 3
        // and 5, while one at 7 keeps waiting.
        const bool done = taken.itemID == id && taken.serial <= serial;
        if (done) {
            written.append(taken.entry);
        }
        return done;
    });
    if (!written.isEmpty()) {
        removeFromQueue(m_folder, m_keychain, written);
    }
}

void AutofillIntake::dropConfirmed(const QUuid& id, quint64 serial)
{
    drop<AutofillShared::NewLogin>(id, serial);
    drop<AutofillShared::NewPasskey>(id, serial);
}

void AutofillIntake::clear()
{
    m_taken = {};
}
