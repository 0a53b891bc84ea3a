/*
 * Decides what an item's icon shows, without drawing: host names the site to ask for, and of picks
 * the face once the caller knows whether that site's icon is there.
 */
#include "items/look/ItemIconModel.h"

#include "items/look/BrandDomains.h"
#include "items/look/KindStyle.h"
#include "items/look/OwnerStyle.h"
#include "shared/browser/AutofillSharedHosts.h"

std::optional<QString> ItemIconModel::host(const Item& item)
{
    if (!item.urls.isEmpty()) {
        // Only the first website counts, and its result is final: a card with a website does not
        // fall back to its brand.
        return AutofillShared::normalizedHost(item.urls.first());
    }
    if (item.kind == ItemKind::card || item.kind == ItemKind::bank) {
        return brandDomain(item.title);
    }
    return std::nullopt;
}

ItemIconModel ItemIconModel::of(const Item& item, bool hasSiteIcon)
{
    if (hasSiteIcon) {
        return {Face::favicon, Qt::white, QString()};
    }
    if (item.kind == ItemKind::login) {
        return {Face::letter, OwnerStyle::letterTileColor(item.title), item.monogram()};
    }
    const KindStyle style = KindStyle::of(item.kind);
    return {Face::kind, style.tint, style.symbol};
}

QColor ItemIconModel::letterTile(const QColor& color, const QColor& base)
{
    constexpr double tint = 0.16;
    auto channel = [&](double under, double over) { return float(under + (over - under) * tint); };
    // Each channel moves 16 % of the way from base to colour: over white, a channel of 0 becomes
    // 0.84.
    return QColor::fromRgbF(channel(base.redF(), color.redF()), channel(base.greenF(), color.greenF()),
        channel(base.blueF(), color.blueF()));
}
