/*
 * Picks one display state from the selected ids: several are only counted, and a single one is
 * looked up among the items.
 */
#include "browse/DetailPaneState.h"

DetailPaneState DetailPaneState::of(const QList<Item>& items, const QSet<QUuid>& selection)
{
    DetailPaneState state;
    if (selection.size() > 1) {
        state.kind = Kind::many;
        state.text = QString::number(selection.size()) + QStringLiteral("개 선택됨 · 오른쪽 클릭으로 옮기기");
        return state;
    }
    if (selection.size() == 1) {
        const QUuid id = *selection.cbegin();
        for (const Item& item : items) {
            if (item.id == id) {
                state.kind = item.trashed ? Kind::trashed : Kind::detail;
                state.item = item;
                if (item.trashed) {
                    state.text = QStringLiteral("휴지통에 있어요");
                }
                return state;
            }
        }
    }
    // Reached with an empty selection, and also when the one selected id is not in `items`; `kind`
    // then keeps its default, prompt.
    state.text = QStringLiteral("항목을 선택하세요");
    return state;
}
