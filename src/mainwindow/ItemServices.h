#pragma once

#include "items/ItemViewContext.h"
#include "items/detail/AttachmentPictures.h"
#include "items/detail/ClipboardGuard.h"
#include "platform/desktop/DesktopPreview.h"
#include "platform/desktop/SystemPasteboard.h"

class ItemStore;

// What the main window hands its item views, over the desktop's clipboard and file viewer. One
// for the life of the window, so copied secrets are cleared on time across locks.
class ItemServices
{
public:
    explicit ItemServices(ItemStore& vault);
    ItemServices(const ItemServices&) = delete;
    ItemServices& operator=(const ItemServices&) = delete;

    ItemViewContext context();

private:
    ItemStore& m_vault;
    SystemPasteboard m_pasteboard;
    ClipboardGuard m_clipboard;
    DesktopPreview m_preview;
    AttachmentPictures m_pictures;
};
