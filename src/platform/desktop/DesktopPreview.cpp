/*
 * Opens local files through QDesktopServices; other URLs are refused before it is asked.
 */
#include "platform/desktop/DesktopPreview.h"

#include <QDesktopServices>

bool DesktopPreview::show(const QUrl& file)
{
    if (!file.isValid() || !file.isLocalFile()) {
        return false;
    }
    return QDesktopServices::openUrl(file);
}
