#pragma once

#include "items/AttachmentPictures.h"
#include "items/ClipboardGuard.h"
#include "items/ItemViewContext.h"
#include "support/MemoryPasteboard.h"
#include "support/RecordingPreview.h"
#include "support/SeededVault.h"

#include <gtest/gtest.h>
#include <memory>

// The titles of the items, in order.
QStringList titlesOf(const QList<Item>& items);

// A store with the household's two people and the shared vault ("가람" is me), and the context the
// main window's views take.
class BrowseFixture : public ::testing::Test
{
protected:
    void seed(const QList<Item>& items);
    ItemViewContext context();
    Vault& vault() { return store->vault(); }
    // An item of the vault with the given title.
    static Item itemIn(const VaultInfo& vault, const QString& title);
    // The store's copy of the item with the given id.
    Item stored(const QUuid& id);
    // Lets queued work of the event loop (coalesced refreshes) run.
    static void settle();

    static const VaultInfo garam;
    static const VaultInfo narae;
    static const VaultInfo household;

    std::unique_ptr<SeededVault> store;
    MemoryPasteboard pasteboard;
    std::unique_ptr<ClipboardGuard> clipboard;
    RecordingPreview preview;
    AttachmentPictures pictures;
};
