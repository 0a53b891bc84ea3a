#pragma once

#include "core/VaultInfo.h"
#include "core/disk/DurableWriter.h"
#include "platform/TaskScope.h"
#include "platform/secrets/CredentialIdentityStore.h"
#include "shared/items/Item.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

class ItemMemos;
struct Platform;

// AutoFill as the extensions and the system read it: the sealed entries file in the group folder,
// written on a thread of its own in the order of the publications, and the credential identities
// those writes make, handed to the identity store on the main thread. Told the vaults and items it
// publishes; it holds none of the store's own.
class AutofillPublisher
{
public:
    // Over the given layers and the store's memos (the entries' JSON and identities its writes
    // reuse), which must outlive it.
    AutofillPublisher(const Platform& platform, ItemMemos& memos);
    AutofillPublisher(const AutofillPublisher&) = delete;
    AutofillPublisher& operator=(const AutofillPublisher&) = delete;
    // Waits for the queued writes; the identities they make reach no one, and a refresh still
    // suspended in the identity store touches nothing of the publisher when it resumes.
    ~AutofillPublisher();

    // Queues the write of what `me` and the household may fill of these items, after what is
    // queued before; the items as they stand (shared, not copied).
    void publish(const QList<VaultInfo>& vaults, const QList<Item>& items, const QString& me);
    // Blocks until every queued write is on disk, then hands the newest identities they made to the
    // identity store (which replaces its set without being waited for).
    void waitForWrites();
    // The thread the writes run on, in the order they were queued.
    DurableWriter& writer() { return m_writer; }
    // The system's identity store, which must outlive the publisher. Until one is given, the
    // publisher makes its own over the group folder.
    void setCredentialIdentityStore(CredentialIdentityStore& store) { m_identityStore = &store; }

private:
    // Takes the newest identity set the writer made, if any, and starts the refresh with it.
    void deliverIdentities();
    // Replaces this application's credential identities with these; failures are ignored (the
    // next publication tries again).
    QCoro::Task<> refreshCredentialIdentities(QList<CredentialIdentity> identities);

    const Platform& m_platform;
    ItemMemos& m_memos;
    CredentialIdentityStore* m_identityStore = nullptr;
    std::unique_ptr<CredentialIdentityStore> m_ownIdentityStore;
    // Identity sets the writer made and the main thread has not taken yet. Every set replaces the
    // whole of the identity store, so only the newest matters: a newer set replaces one not yet
    // taken, and none is ever taken after a newer one.
    std::mutex m_mailMutex;
    std::optional<QList<CredentialIdentity>> m_newestIdentities;
    // What the writer's thread queues deliverIdentities on, on the main thread; the calls still
    // queued go with it.
    QObject m_context;
    // Declared after what its writes use (the mail above, the context), so it is destroyed, waiting
    // for them, first: it stops before the queued calls are removed.
    DurableWriter m_writer {"qlt-fill-write"};
    // The identity refresh. Declared last, so it stops first.
    TaskScope m_untilGone;
};
