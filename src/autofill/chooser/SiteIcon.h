#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;
class SettingsStore;

// The extension's square site icon: the site's own icon on a white tile, else a blue tile with the
// first letter or digit of a name.
namespace SiteIcon {

// The first letter or digit of `letter` (of `host` when `letter` is empty), upper-cased; "•" when
// there is none.
QString initial(const QString& letter, const QString& host);

// Only a stored false of "siteIcons" turns the icons off: the extension registers no defaults.
bool iconsOn(const SettingsStore& sharedDefaults);

// Draws the icon filling `box` (a square).
void paint(QPainter& painter, const QRectF& box, const std::optional<QImage>& image, const QString& initial);

} // namespace SiteIcon
