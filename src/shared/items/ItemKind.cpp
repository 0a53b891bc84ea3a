/*
 * One table ties each item kind to its JSON text and its Korean label, and every lookup here scans
 * it. A kind without a row is left out of all() and its text is not recognised.
 */
#include "shared/items/Item.h"

namespace ItemKinds {

namespace {
struct KindInfo
{
    ItemKind kind;
    const char16_t* raw;
    const char16_t* label;
};

// Row order is what all() returns, so it must follow the enum. If a raw text changes,
// ItemDom::item reads JSON holding the old one as login.
constexpr KindInfo kKinds[] = {
    {ItemKind::login, u"login", u"로그인"},
    {ItemKind::card, u"card", u"신용카드"},
    {ItemKind::bank, u"bank", u"은행 계좌"},
    {ItemKind::note, u"note", u"노트"},
    {ItemKind::identity, u"identity", u"신원"},
    {ItemKind::passport, u"passport", u"여권 \u00B7 면허"},
    {ItemKind::license, u"license", u"소프트웨어 라이선스"},
    {ItemKind::wifi, u"wifi", u"와이파이"},
    {ItemKind::document, u"document", u"문서"},
};

const KindInfo& info(ItemKind kind)
{
    for (const KindInfo& k : kKinds) {
        if (k.kind == kind) {
            return k;
        }
    }
    // A value with no row, such as a cast integer, gets login's texts.
    return kKinds[0];
}
} // namespace

const QList<ItemKind>& all()
{
    // Built on the first call, then shared by reference.
    static const QList<ItemKind> kinds = [] {
        QList<ItemKind> list;
        for (const KindInfo& k : kKinds) {
            list.append(k.kind);
        }
        return list;
    }();
    return kinds;
}

QString rawValue(ItemKind kind)
{
    return QString::fromUtf16(info(kind).raw);
}

std::optional<ItemKind> fromRawValue(const QString& raw)
{
    // Exact and case-sensitive: "Login" or " login" is no kind.
    for (const KindInfo& k : kKinds) {
        if (raw == QStringView(k.raw)) {
            return k.kind;
        }
    }
    return std::nullopt;
}

QString label(ItemKind kind)
{
    return QString::fromUtf16(info(kind).label);
}

} // namespace ItemKinds
