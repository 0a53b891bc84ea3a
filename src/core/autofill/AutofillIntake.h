#pragma once

#include "core/sync/TakenEntry.h"
#include "shared/browser/AutofillSharedNewLogin.h"
#include "shared/browser/AutofillSharedNewPasskey.h"

#include <QList>
#include <QUuid>
#include <tuple>

class GroupFolder;
class Keychain;

// What the store took in from AutoFill's queues and saved, waiting for the cloud: a queued login
// or passkey leaves its queue once the cloud holds the item record of the save that took it in.
// Logins and passkeys go the same way.
class AutofillIntake
{
public:
    // Over the group folder and the shared keychain the queues are in, which must outlive it.
    AutofillIntake(const GroupFolder& folder, Keychain& keychain);

    // `entry` (an AutofillShared::NewLogin or NewPasskey) was saved into item `itemID` under the
    // outbox serial `serial`: it waits for that record. One already waiting for the item stays as it
    // is.
    template <typename Entry> void wait(const QUuid& itemID, quint64 serial, const Entry& entry)
    {
        auto& waiting = std::get<QList<TakenEntry<Entry>>>(m_taken);
        for (const TakenEntry<Entry>& taken : std::as_const(waiting)) {
            if (taken.itemID == itemID && taken.entry == entry) {
                return;
            }
        }
        waiting.append({itemID, serial, entry});
    }
    // The cloud holds item `id`'s record of serial `serial`: what waited for it or an older one
    // leaves its queue.
    void dropConfirmed(const QUuid& id, quint64 serial);
    // Forgets what waits (at a lock: the queues still hold it, for the next intake).
    void clear();
    // What waits, in the order it was taken in.
    template <typename Entry> const QList<TakenEntry<Entry>>& waiting() const
    {
        return std::get<QList<TakenEntry<Entry>>>(m_taken);
    }

private:
    template <typename Entry> void drop(const QUuid& id, quint64 serial);

    const GroupFolder& m_folder;
    Keychain& m_keychain;
    std::tuple<QList<TakenEntry<AutofillShared::NewLogin>>, QList<TakenEntry<AutofillShared::NewPasskey>>> m_taken;
};
