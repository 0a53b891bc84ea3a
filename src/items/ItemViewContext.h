#pragma once

#include "shared/items/Item.h"

#include <QString>
#include <QUrl>
#include <functional>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

class AttachmentPictures;
class ClipboardGuard;
class Clock;
class Favicons;
class Preview;
class SettingsStore;
class ItemStore;

// What the item views take from the application around them: the store, the process's clipboard
// guard, icon cache and picture cache, and the few places where they hand work to the shell.
struct ItemViewContext
{
    ItemStore& vault;
    ClipboardGuard& clipboard;
    Clock& clock;
    SettingsStore& sharedDefaults;
    SettingsStore& standardDefaults;
    Preview& preview; // files the application cannot show itself
    AttachmentPictures& pictures;
    Favicons* icons = nullptr; // none: items show their tiles

    // Opens a web address in the desktop's browser; by default QDesktopServices.
    std::function<void(const QUrl&)> openLink;
    // Shows a failure where the main window shows the store's errors; by default nothing beyond the
    // view's own line.
    std::function<void(const QString&)> reportError;
#ifndef Q_MOC_RUN
    // Fetches an attachment's body into a private temporary file; by default ItemStore::openAttachment.
    std::function<QCoro::Task<QUrl>(Attachment, Item)> openAttachment;
#endif

    void open(const QUrl& url) const;
    QCoro::Task<QUrl> fetchAttachment(const Attachment& attachment, const Item& item) const;
};
