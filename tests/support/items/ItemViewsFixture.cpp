/*
 * Builds a seeded vault with a clipboard guard on top, and bundles both with the recording fakes
 * into the context that item views take. The constructor seeds once; a test may call seed() again
 * for other items. Reseeding replaces the vault and the guard but keeps the pasteboard contents
 * and the recorded links, errors and files.
 */
#include "support/items/ItemViewsFixture.h"

#include "shared/SharedDefaults.h"

#include <QBuffer>
#include <QImage>

const VaultInfo ItemViewsFixture::garam = SeededVault::person(QStringLiteral("가람"), QStringLiteral("garam"));
const VaultInfo ItemViewsFixture::narae = SeededVault::person(QStringLiteral("나래"), QStringLiteral("narae"));
const VaultInfo ItemViewsFixture::household = SeededVault::person(QStringLiteral("공용"), QStringLiteral("household"));

ItemViewsFixture::ItemViewsFixture(const QList<Item>& items)
{
    seed(items);
}

void ItemViewsFixture::seed(const QList<Item>& items)
{
    // The guard was built on the old store's defaults and clock, so it goes before the store does.
    clipboard.reset();
    // One temporary home at a time: each puts back the environment it found when it goes.
    store.reset();
    // Assignment alone would build the new vault before destroying the old one, hence the reset
    // above.
    store = std::make_unique<SeededVault>(QList<VaultInfo> {garam, narae, household}, items);
    // Registered again here, so the seeded store's own call finds the shared layer linked.
    SharedDefaults::registerSharedDefaults(store->sharedDefaults());
    // Must match the name given to garam, which makes that vault mine.
    store->vault().setMe(QStringLiteral("가람"));
    clipboard = std::make_unique<ClipboardGuard>(pasteboard, store->sharedDefaults(), store->clock());
}

ItemViewContext ItemViewsFixture::context()
{
    // Built from the current store and guard, so take a new context after each seed().
    ItemViewContext context {store->vault(), *clipboard, store->clock(), store->sharedDefaults(),
        store->standardDefaults(), preview, pictures, nullptr, {}, {}, {}};
    // Both callbacks capture the fixture, so they must not be called after it is gone.
    context.openLink = [this](const QUrl& url) { opened.append(url); };
    context.reportError = [this](const QString& error) { errors.append(error); };
    return context;
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; filling it makes the picture the same on each run.
    image.fill(QColor(0x30, 0x80, 0xC0));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}
