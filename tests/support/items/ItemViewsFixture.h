#pragma once

#include "items/ItemViewContext.h"
#include "items/detail/AttachmentPictures.h"
#include "items/detail/ClipboardGuard.h"
#include "support/SeededVault.h"
#include "support/fakes/MemoryPasteboard.h"
#include "support/fakes/RecordingPreview.h"

#include <QList>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

// A store with the household's two people and the shared vault ("가람" is me), and the context item
// views take, over an in-memory clipboard, a recording viewer and recorded links and errors. The item
// views' tests and the main window's use it.
class ItemViewsFixture : public ::testing::Test
{
protected:
    explicit ItemViewsFixture(const QList<Item>& items = {});

    void seed(const QList<Item>& items);
    ItemViewContext context();
    Vault& vault() { return store->vault(); }

    static const VaultInfo garam;
    static const VaultInfo narae;
    static const VaultInfo household;

    std::unique_ptr<SeededVault> store;
    MemoryPasteboard pasteboard;
    std::unique_ptr<ClipboardGuard> clipboard;
    RecordingPreview preview;
    AttachmentPictures pictures;
    QList<QUrl> opened;
    QStringList errors;
};

// A PNG of the given size.
QByteArray pngBytes(int width, int height);
