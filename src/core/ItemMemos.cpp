#include "core/ItemMemos.h"

#include <QSet>

ItemMemos::Memo& ItemMemos::memo(const Item& item)
{
    Memo& memo = m_memos[item.id];
    // Equal items share their texts, so the comparison mostly compares pointers.
    if (!(memo.item == item)) {
        memo = Memo {item, {}, std::nullopt};
    }
    return memo;
}

const QByteArray& ItemMemos::json(const Item& item)
{
    Memo& m = memo(item);
    if (m.json.isNull()) {
        m.json = item.encoded();
    }
    return m.json;
}

const ItemSearchTexts& ItemMemos::searchTexts(const Item& item, const QLocale& locale)
{
    Memo& m = memo(item);
    if (!m.search || m.search->locale != locale) {
        m.search = ItemSearchTexts::of(item, locale);
    }
    return *m.search;
}

void ItemMemos::keepOnly(const QList<Item>& items)
{
    if (m_memos.size() <= items.size()) {
        return;
    }
    QSet<QUuid> held;
    held.reserve(items.size());
    for (const Item& item : items) {
        held.insert(item.id);
    }
    m_memos.removeIf([&](const auto& entry) { return !held.contains(entry.key()); });
}
