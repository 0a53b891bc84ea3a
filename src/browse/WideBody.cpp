/*
 * Switches between the home page and the two columns, list and detail, by filter, search and
 * selection. The setters store their value and call refresh(), which picks the page and, for the
 * columns, queries the rows, narrows them to the chosen person and fills the list. Choices made in
 * the child widgets go through changeSelection(), which updates both columns and then tells the
 * outside; setSelection() does the same without a signal. Store changes gather in m_changes until
 * the list next takes them.
 */
#include "browse/WideBody.h"

#include "browse/CoalescedRefresh.h"
#include "browse/DetailPane.h"
#include "browse/HomeView.h"
#include "browse/ItemColumn.h"
#include "browse/WideBodyRules.h"
#include "core/ItemStore.h"
#include "core/queries/ItemQueries.h"
#include "items/look/ItemFonts.h"
#include "items/look/SystemColor.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFrame* divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(SystemColor::css(SystemColor::separator())));
    return line;
}

} // namespace

WideBody::WideBody(const ItemViewContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_stack(new QStackedWidget(this))
    , m_home(new HomeView(context, m_stack))
    , m_columns(new QWidget(m_stack))
    , m_title(new QLabel(m_columns))
    , m_count(new QLabel(m_columns))
    , m_personPicker(new QComboBox(m_columns))
    , m_column(new ItemColumn(context.vault, context.icons, m_columns))
    , m_pane(new DetailPane(context, m_columns))
    , m_refresh(new CoalescedRefresh([this] { refresh(); }, this))
{
    m_title->setFont(ItemFonts::font(ItemFonts::Size::body, QFont::DemiBold));
    QPalette secondary = m_count->palette();
    secondary.setColor(QPalette::WindowText, SystemColor::secondaryText());
    m_count->setPalette(secondary);
    m_personPicker->setAccessibleName(QStringLiteral("보여줄 사람"));
    m_personPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* headingRow = new QWidget(m_columns);
    auto* heading = new QHBoxLayout(headingRow);
    heading->setContentsMargins(14, 8, 14, 8);
    heading->setSpacing(6);
    heading->addWidget(m_title);
    heading->addWidget(m_count);
    heading->addStretch();
    heading->addWidget(m_personPicker);

    auto* left = new QWidget(m_columns);
    left->setFixedWidth(320);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(headingRow);
    leftLayout->addWidget(divider(Qt::Horizontal, left));
    leftLayout->addWidget(m_column, 1);

    auto* columnsLayout = new QHBoxLayout(m_columns);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->setSpacing(0);
    columnsLayout->addWidget(left);
    columnsLayout->addWidget(divider(Qt::Vertical, m_columns));
    columnsLayout->addWidget(m_pane, 1);

    m_stack->addWidget(m_home);
    m_stack->addWidget(m_columns);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    connect(m_home, &HomeView::openRequested, this, [this](const Item& item) { changeSelection({item.id}); });
    connect(m_column, &ItemColumn::selectionChanged, this, &WideBody::changeSelection);
    connect(m_pane, &DetailPane::clearRequested, this, [this] { changeSelection({}); });
    // `activated` comes only from the user's choice, so the setCurrentIndex() call in setPerson()
    // does not lead back here. The first entry carries no data, and its invalid key becomes
    // nullopt, meaning no person is singled out.
    connect(m_personPicker, &QComboBox::activated, this, [this](int index) {
        const QVariant key = m_personPicker->itemData(index);
        setPerson(key.isValid() ? std::optional(key.toString()) : std::nullopt);
    });
    ItemStore& vault = context.vault;
    // Gathers the details only; the signals connected below request the refresh that passes them
    // on.
    connect(&vault, &ItemStore::itemsChangedBy, this, [this](const ItemChanges& changes) { m_changes += changes; });
    for (auto signal : {&ItemStore::itemsChanged, &ItemStore::vaultsChanged, &ItemStore::breachedChanged}) {
        connect(&vault, signal, m_refresh, &CoalescedRefresh::request);
    }
    // The picker is refilled at once, without waiting for the coalesced refresh.
    connect(&vault, &ItemStore::vaultsChanged, this, &WideBody::fillPersonPicker);
    fillPersonPicker();
    refresh();
}

void WideBody::setFilter(const SidebarFilter& filter)
{
    if (filter == m_filter) {
        return;
    }
    m_filter = filter;
    refresh();
}

void WideBody::setSearch(const QString& search)
{
    if (search == m_search) {
        return;
    }
    m_search = search;
    refresh();
}

void WideBody::setSelection(const QSet<QUuid>& selection)
{
    if (selection == m_selection) {
        return;
    }
    // Must be read before m_selection is replaced, since the check below compares the old page
    // with the new one.
    const bool wasHome = WideBodyRules::showsHome(m_filter, m_search, m_selection);
    m_selection = selection;
    m_column->setSelection(selection);
    m_pane->setSelection(selection);
    // The list depends on the selection only through the choice of page.
    if (wasHome != WideBodyRules::showsHome(m_filter, m_search, m_selection)) {
        refresh();
    }
}

void WideBody::setPerson(const std::optional<QString>& person)
{
    m_person = person;
    // findData() gives -1 for a key the picker does not hold; the next line turns that into entry
    // 0.
    const int index = person ? m_personPicker->findData(*person) : 0;
    m_personPicker->setCurrentIndex(std::max(0, index));
    refresh();
}

// For changes that start inside this widget. The signal goes out after both columns have the new
// selection, so a receiver that calls setSelection() with the same ids finds nothing left to do.
void WideBody::changeSelection(const QSet<QUuid>& selection)
{
    setSelection(selection);
    emit selectionChanged(selection);
}

bool WideBody::showingHome() const
{
    return m_stack->currentWidget() == m_home;
}

void WideBody::flush()
{
    // The list, the pane and the home page each hold back their own refresh, so each has to be
    // flushed.
    m_refresh->flush();
    m_pane->flush();
    m_home->flush();
}

void WideBody::fillPersonPicker()
{
    // Clearing and refilling moves the current index several times; the blocker keeps these steps
    // from being signalled. The choice is then restored from m_person, because the entries may
    // have changed places.
    const QSignalBlocker blocker(m_personPicker);
    m_personPicker->clear();
    m_personPicker->addItem(QStringLiteral("전체"));
    for (const VaultInfo& info : m_context.vault.vaults()) {
        m_personPicker->addItem(info.name, vaultKey(info));
    }
    const int index = m_person ? m_personPicker->findData(*m_person) : 0;
    m_personPicker->setCurrentIndex(std::max(0, index));
}

void WideBody::refresh()
{
    if (WideBodyRules::showsHome(m_filter, m_search, m_selection)) {
        // Returns without taking m_changes, so what the store reports while the home page is up
        // stays gathered until the list is next filled.
        m_stack->setCurrentWidget(m_home);
        return;
    }
    const ItemRows items
        = WideBodyRules::forPerson(m_context.vault.queries().filteredRows(m_filter, m_search), m_person);
    m_title->setText(WideBodyRules::title(m_filter, m_context.vault.vaults()));
    // Counts the rows left after the person filter, so the number matches the list below it.
    m_count->setText(QString::number(items.size()));
    m_personPicker->setVisible(m_filter.which != SidebarFilter::Case::vault);
    // The exchange hands over the gathered changes and starts an empty set, so the next refresh
    // does not report them again.
    m_column->setRows(items, std::exchange(m_changes, {}));
    // Comes after the rows are set: showing the columns triggers ItemColumn::showEvent(), which
    // scrolls to the selected item and can find it only if its row is already in the model.
    m_stack->setCurrentWidget(m_columns);
}
