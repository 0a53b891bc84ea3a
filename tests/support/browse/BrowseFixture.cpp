#include "support/browse/BrowseFixture.h"

#include "shared/SharedDefaults.h"

#include <QCoreApplication>

const VaultInfo BrowseFixture::garam = SeededVault::person(QStringLiteral("가람"), QStringLiteral("garam"));
const VaultInfo BrowseFixture::narae = SeededVault::person(QStringLiteral("나래"), QStringLiteral("narae"));
const VaultInfo BrowseFixture::household = SeededVault::person(QStringLiteral("공용"), QStringLiteral("household"));

void BrowseFixture::seed(const QList<Item>& items)
{
    clipboard.reset();
    store.reset();
    store = std::make_unique<SeededVault>(QList<VaultInfo> {garam, narae, household}, items);
    // Registered again here, so the seeded store's own call finds the shared layer linked.
    SharedDefaults::registerSharedDefaults(store->sharedDefaults());
    store->vault().setMe(QStringLiteral("가람"));
    clipboard = std::make_unique<ClipboardGuard>(pasteboard, store->sharedDefaults(), store->clock());
}

ItemViewContext BrowseFixture::context()
{
    ItemViewContext context {store->vault(), *clipboard, store->clock(), store->sharedDefaults(),
        store->standardDefaults(), preview, pictures, nullptr, {}, {}, {}};
    context.openLink = [](const QUrl&) {};
    context.reportError = [](const QString&) {};
    return context;
}

Item BrowseFixture::itemIn(const VaultInfo& vault, const QString& title)
{
    Item item(title);
    item.vaultID = vaultKey(vault);
    return item;
}

Item BrowseFixture::stored(const QUuid& id)
{
    for (const Item& item : vault().items()) {
        if (item.id == id) {
            return item;
        }
    }
    return Item(Item::Blank {});
}

void BrowseFixture::settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QStringList titlesOf(const QList<Item>& items)
{
    QStringList result;
    for (const Item& item : items) {
        result.append(item.title);
    }
    return result;
}
