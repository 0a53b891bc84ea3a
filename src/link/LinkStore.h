#pragma once

#include "core/VaultInfo.h"
#include "shared/browser/AutofillSharedNewLogin.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

// What the Windows link needs of the store: its published state, the ordinary item operations,
// attachment bodies and the queue of captured logins. VaultLinkStore is the real one.
class LinkStore
{
public:
    using AddedFile = std::pair<Attachment, QByteArray>;

    virtual ~LinkStore() = default;

    virtual QList<Item> items() const = 0;
    virtual QList<VaultInfo> vaults() const = 0;
    virtual QString me() const = 0;
    virtual bool isLocked() const = 0;
    virtual bool loadedOnce() const = 0;
    virtual std::optional<VaultInfo> myVault() const = 0;
    virtual std::optional<VaultInfo> suggestedVault(const QString& username) const = 0;
    virtual std::optional<VaultInfo> vaultInfo(const Item& item) const = 0;

    virtual void save(const Item& item, const QList<AddedFile>& added) = 0;
    virtual void move(const QSet<QUuid>& ids, const VaultInfo& target) = 0;
    // The plain body of an attachment; throws when it cannot be had.
    virtual QCoro::Task<QByteArray> fetchFile(QUuid attachmentID, VaultInfo vault) = 0;
    // Appends to the queue the extensions fill, then takes the queue in.
    virtual void queueLogins(const QList<AutofillShared::NewLogin>& logins) = 0;

    // `changed` runs after every later assignment of the items.
    virtual void onItemsChanged(std::function<void()> changed) = 0;
};
