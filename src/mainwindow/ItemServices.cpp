/*
 * Builds each view context over the same clipboard guard, preview and pictures; m_clipboard is
 * constructed from m_pasteboard, which must therefore stay declared before it.
 */
#include "mainwindow/ItemServices.h"

#include "core/ItemStore.h"

ItemServices::ItemServices(ItemStore& vault)
    : m_vault(vault)
    , m_clipboard(m_pasteboard, vault.platform().sharedDefaults, vault.platform().clock)
{ }

ItemViewContext ItemServices::context()
{
    const Platform& platform = m_vault.platform();
    return ItemViewContext {m_vault, m_clipboard, platform.clock, platform.sharedDefaults, platform.standardDefaults,
        m_preview, m_pictures, nullptr, {}, {}, {}};
}
