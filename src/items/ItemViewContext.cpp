/*
 * Sends links and attachment fetches to the callbacks when they are set, and otherwise to the
 * desktop or the store.
 */
#include "items/ItemViewContext.h"

#include "core/ItemStore.h"

#include <QDesktopServices>

void ItemViewContext::open(const QUrl& url) const
{
    if (openLink) {
        openLink(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

QCoro::Task<QUrl> ItemViewContext::fetchAttachment(const Attachment& attachment, const Item& item) const
{
    if (openAttachment) {
        return openAttachment(attachment, item);
    }
    return vault.openAttachment(attachment, item);
}
