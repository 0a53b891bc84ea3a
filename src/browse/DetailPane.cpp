/*
 * Shows one content widget for the current selection and replaces it whole when the state behind
 * it changes. A new selection refreshes at once, while store changes go through the coalescing
 * refresh and are worked off together on the next turn of the event loop. Both end in refresh(),
 * which computes the state from the items and the selection and calls rebuild() only when it
 * differs from the one on screen.
 */
#include "browse/DetailPane.h"

#include "browse/CoalescedRefresh.h"
#include "core/ItemStore.h"
#include "items/detail/ItemDetailView.h"
#include "items/look/DestructiveButton.h"
#include "items/look/ItemFonts.h"
#include "items/look/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DetailPane::DetailPane(const ItemViewContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_layout(new QVBoxLayout(this))
    , m_refresh(new CoalescedRefresh([this] { refresh(); }, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&context.vault, &ItemStore::itemsChanged, m_refresh, &CoalescedRefresh::request);
    refresh();
}

ItemDetailView* DetailPane::detailView() const
{
    return m_detail;
}

QPushButton* DetailPane::restoreButton() const
{
    return m_restore;
}

QPushButton* DetailPane::deleteButton() const
{
    return m_delete;
}

void DetailPane::setSelection(const QSet<QUuid>& selection)
{
    m_selection = selection;
    refresh();
}

void DetailPane::flush()
{
    // Brings a store change that is still waiting onto the screen now. Without one it does
    // nothing.
    m_refresh->flush();
}

void DetailPane::refresh()
{
    DetailPaneState state = DetailPaneState::of(m_context.vault.items(), m_selection);
    // The detail view's identity is the whole item: any change of it makes a fresh view.
    if (m_built && state == m_state) {
        return;
    }
    m_state = std::move(state);
    // Needed for the first call only: a computed state could equal the default m_state, and the
    // pane would then stay empty.
    m_built = true;
    rebuild();
}

void DetailPane::rebuild()
{
    // The change may come from a click on a button inside the old content. deleteLater() keeps
    // that widget alive until control is back in the event loop, and hide() takes it off the
    // screen until then.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    switch (m_state.kind) {
    case DetailPaneState::Kind::detail:
        m_detail = new ItemDetailView(m_context, m_state.item, this);
        m_content = m_detail;
        break;
    case DetailPaneState::Kind::trashed:
        m_content = trashedView(m_state.item);
        break;
    // Both kinds show only a text, which the state already carries.
    case DetailPaneState::Kind::prompt:
    case DetailPaneState::Kind::many:
        m_content = centredText(m_state.text);
        break;
    }
    m_layout->addWidget(m_content);
    m_content->show();
}

QWidget* DetailPane::centredText(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SystemColor::tertiaryText());
    label->setPalette(palette);
    return label;
}

QWidget* DetailPane::trashedView(const Item& item)
{
    auto* view = new QWidget(this);
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(14);
    layout->addStretch();
    auto* title = new QLabel(item.title, view);
    title->setFont(ItemFonts::font(ItemFonts::Size::title2, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* note = new QLabel(m_state.text, view);
    note->setAlignment(Qt::AlignCenter);
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, SystemColor::secondaryText());
    note->setPalette(palette);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_restore = new QPushButton(QStringLiteral("되살리기"), view);
    m_delete = new QPushButton(QStringLiteral("영구 삭제"), view);
    DestructiveButton::keepFromReturn(m_delete);
    QPalette destructive = m_delete->palette();
    destructive.setColor(QPalette::ButtonText, SystemColor::red());
    m_delete->setPalette(destructive);
    buttons->addWidget(m_restore);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    // Captures the id alone, as restoring needs nothing else of the item.
    connect(m_restore, &QPushButton::clicked, this, [this, id = item.id] { m_context.vault.restore({id}); });
    // The item is copied into the slot because the parameter refers to m_state.item, which a later
    // refresh() overwrites. clearRequested follows the deletion, so whoever holds the selection
    // can drop the item that is gone.
    connect(m_delete, &QPushButton::clicked, this, [this, item] {
        m_context.vault.deletePermanently(item);
        emit clearRequested();
    });
    return view;
}
