/*
 * Lays out the unlocked window as a sidebar column beside a detail column and wires both to one
 * navigation memory. A choice in the sidebar or the list is written into m_nav, whose change
 * signals then update the columns, so a selection cleared from code takes the same path as a
 * click. Typed text passes through the debounce before it reaches the list. Clean-up results, sync
 * state and the count of waiting changes come back through the store's signals to the footer. The
 * new-item sheet and the name alert are separate dialogs, at most one of each at a time.
 */
#include "mainwindow/MainView.h"

#include "browse/HomeView.h"
#include "browse/WideBody.h"
#include "core/ErrorMessage.h"
#include "core/ItemStore.h"
#include "items/edit/ItemEditView.h"
#include "items/look/Symbols.h"
#include "items/look/SystemColor.h"
#include "mainwindow/MainViewRules.h"
#include "mainwindow/NameAlert.h"
#include "mainwindow/NavMemory.h"
#include "search/SearchDebounce.h"
#include "search/SearchField.h"
#include "search/SearchFocus.h"
#include "sidebar/CategorySidebar.h"

#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QShortcut>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The splitter starts the sidebar between the ideal and the maximum: an idealWidth() of 150 gives
// 190, 220 stays 220, and 300 gives 260. Dragging can then shrink it to the minimum of 170.
constexpr int kSidebarMinimum = 170;
constexpr int kSidebarIdeal = 190;
constexpr int kSidebarMaximum = 260;

// Reports through the store's sync error, success included, because the footer already shows that
// text. An exception takes the same way, so the caller needs no result and handles no failure.
QCoro::Task<> cleanup(ItemStore& vault)
{
    try {
        auto cleaning = vault.cleanupOrphanFiles();
        const int deleted = co_await cleaning;
        vault.setSyncError(MainViewRules::cleanupResult(deleted));
    } catch (const std::exception& error) {
        vault.setSyncError(errorMessage(error));
    }
}

} // namespace

// The two column builders must run before the connections below, since they are what sets
// m_searchField, m_sidebar and m_body.
MainView::MainView(const ItemViewContext& context, NavMemory& nav, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_vault(context.vault)
    , m_nav(nav)
    , m_focus(new SearchFocus(this))
    , m_debounce(new SearchDebounce(context.clock, this))
    , m_names(context.vault)
{
    setObjectName(QStringLiteral("mainView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Without this the user could drag the sidebar past its minimum width until it vanished.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(makeSidebarColumn());
    m_splitter->addWidget(makeDetailColumn());
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Wide enough for every kind's name beside its count.
    m_splitter->setSizes({std::clamp(CategorySidebar::idealWidth(), kSidebarIdeal, kSidebarMaximum), 1000});
    layout->addWidget(m_splitter);

    auto* find = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    // Fires only while the focus is in this view. Sheets are windows of their own, so Escape
    // pressed in one does not also clear the selection behind it.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, m_focus, &SearchFocus::post);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &MainView::clearSelection);

    connect(m_searchField, &SearchField::typed, m_debounce, &SearchDebounce::setTyped);
    connect(m_debounce, &SearchDebounce::searchChanged, this, &MainView::searchChanged);
    connect(m_debounce, &SearchDebounce::searchChanged, m_body, &WideBody::setSearch);

    // The sidebar and the list show the navigation memory and write the user's choices into it.
    m_sidebar->setFilter(m_nav.filter());
    m_sidebar->setOnAll([this] { clearSelection(); });
    m_sidebar->setOnRename([this](const VaultInfo& vault) { beginRename(vault); });
    connect(m_sidebar, &CategorySidebar::filterChosen, &m_nav, &NavMemory::setFilter);
    connect(m_sidebar, &CategorySidebar::settingsRequested, this, &MainView::settingsRequested);
    // The memory may hold no filter, but the list needs one, so none becomes the "all" case here
    // and in filterChanged().
    m_body->setFilter(m_nav.filter().value_or(SidebarFilter(SidebarFilter::Case::all)));
    m_body->setSelection(m_nav.selection());
    connect(m_body, &WideBody::selectionChanged, &m_nav, &NavMemory::setSelection);
    // Brings selections set outside the list back to it, as when clearSelection() empties the
    // memory.
    connect(&m_nav, &NavMemory::selectionChanged, this, [this] { m_body->setSelection(m_nav.selection()); });
    connect(&m_nav, &NavMemory::filterChanged, this, &MainView::filterChanged);
    // These three signals cover the store values updateFooter() reads; the direct call at the end
    // fills in the state that stood before they were connected.
    connect(&m_vault, &ItemStore::syncErrorChanged, this, &MainView::updateFooter);
    connect(&m_vault, &ItemStore::syncingChanged, this, &MainView::updateFooter);
    connect(&m_vault, &ItemStore::pendingChangesChanged, this, &MainView::updateFooter);
    updateFooter();
}

// As child widgets, both dialogs would otherwise be deleted by the base destructor, after m_names,
// which the name alert refers to, is gone. The pointers are null once a dialog has closed and been
// deleted, and deleting null does nothing.
MainView::~MainView()
{
    delete m_newItem;
    delete m_nameAlert;
}

QString MainView::search() const
{
    return m_debounce->search();
}

// Needs m_focus, which the search field is given by reference, so it can run only after the
// constructor's initialisers.
QWidget* MainView::makeSidebarColumn()
{
    m_sidebarColumn = new QWidget(this);
    m_sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    m_sidebarColumn->setMinimumWidth(kSidebarMinimum);
    m_sidebarColumn->setMaximumWidth(kSidebarMaximum);
    auto* column = new QVBoxLayout(m_sidebarColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_searchField = new SearchField(QStringLiteral("검색"), *m_focus, m_sidebarColumn);
    auto* searchBox = new QVBoxLayout;
    searchBox->setContentsMargins(10, 6, 10, 6);
    searchBox->addWidget(m_searchField);
    column->addLayout(searchBox);
    m_sidebar = new CategorySidebar(m_vault, m_sidebarColumn);
    // Rows elide within the column; the column never scrolls sideways.
    m_sidebar->list()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_sidebar, 1);

    auto* footer = new QWidget(m_sidebarColumn);
    footer->setObjectName(QStringLiteral("footer"));
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(10, 10, 10, 10);
    m_footerText = new QLabel(footer);
    m_footerText->setObjectName(QStringLiteral("footerText"));
    m_footerText->setWordWrap(true);
    m_footerText->setPalette(SystemColor::styled(m_footerText->palette(), SystemColor::TextStyle::secondary));
    QFont caption = m_footerText->font();
    caption.setPixelSize(11);
    m_footerText->setFont(caption);
    footerLayout->addWidget(m_footerText);
    m_footerProgress = new QProgressBar(footer);
    m_footerProgress->setObjectName(QStringLiteral("footerProgress"));
    // An empty range makes the bar a busy indicator, as no share of the work done is known.
    m_footerProgress->setRange(0, 0);
    m_footerProgress->setTextVisible(false);
    m_footerProgress->setMaximumHeight(6);
    footerLayout->addWidget(m_footerProgress);
    column->addWidget(footer);
    return m_sidebarColumn;
}

QWidget* MainView::makeDetailColumn()
{
    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("detailColumn"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QToolBar(detail);
    toolbar->setObjectName(QStringLiteral("detailToolbar"));
    auto* spacer = new QWidget(toolbar);
    // The expanding spacer takes the toolbar's free width and pushes the button to its far end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_newItemButton = new QToolButton(toolbar);
    m_newItemButton->setObjectName(QStringLiteral("newItem"));
    m_newItemButton->setIcon(Symbols::icon(QStringLiteral("plus"), palette().color(QPalette::ButtonText), 16));
    m_newItemButton->setToolTip(QStringLiteral("새 항목"));
    m_newItemButton->setAutoRaise(true);
    connect(m_newItemButton, &QToolButton::clicked, this, &MainView::openNewItem);
    toolbar->addWidget(m_newItemButton);
    column->addWidget(toolbar);
    m_body = new WideBody(m_context, detail);
    column->addWidget(m_body, 1);
    connect(&m_body->home(), &HomeView::newItemRequested, this, &MainView::openNewItem);
    connect(&m_body->home(), &HomeView::importRequested, this, &MainView::importRequested);
    return detail;
}

// An error hides the progress bar even while a sync runs. With no error, 3 waiting changes and a
// running sync, both the text and the bar show; with nothing to report the label is hidden, so it
// takes no room.
void MainView::updateFooter()
{
    const std::optional<QString>& error = m_vault.syncError();
    const QString text = MainViewRules::footerText(error, m_vault.waitingChanges());
    m_footerText->setText(text);
    m_footerText->setVisible(!text.isEmpty());
    m_footerProgress->setVisible(!error && m_vault.syncing());
}

// The selected item may not belong to the new filter's list, so the selection goes too.
// clearSelection() also saves the memory, which by then holds the new filter.
void MainView::filterChanged()
{
    m_sidebar->setFilter(m_nav.filter());
    m_body->setFilter(m_nav.filter().value_or(SidebarFilter(SidebarFilter::Case::all)));
    clearSelection();
}

// The names are spelled out here and must match the strings in CommandCenter. Import only raises a
// signal, because the main window presents that sheet.
void MainView::handleCommand(const QString& name)
{
    if (name == QLatin1String("showImport")) {
        emit importRequested();
    } else if (name == QLatin1String("newVault")) {
        newVault();
    } else if (name == QLatin1String("cleanFiles")) {
        cleanupLeftoverFiles();
    }
}

// The model has to hold the question before the alert is made: NameAlert reads the title, text and
// button label once, in its constructor.
void MainView::newVault()
{
    m_names.beginAddPerson();
    openNameAlert();
}

void MainView::beginRename(const VaultInfo& vault)
{
    m_names.beginRename(vault);
    openNameAlert();
}

// Replaces an alert still open, so the latest question wins. Deleting the old one emits no
// rejected signal, so its handler does not close the question just begun in the model.
void MainView::openNameAlert()
{
    delete m_nameAlert;
    m_nameAlert = new NameAlert(m_names, this);
    m_nameAlert->setWindowModality(Qt::WindowModal);
    m_nameAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_nameAlert->open();
}

void MainView::cleanupLeftoverFiles()
{
    m_tasks.start(cleanup(m_vault));
}

// A second request while the sheet is open is ignored, which keeps what was already typed. Closing
// deletes the sheet and so clears m_newItem, and the next request opens a new one with a draft
// taken from the current filter.
void MainView::openNewItem()
{
    if (m_newItem) {
        return;
    }
    m_newItem = new ItemEditView(m_context, MainViewRules::newItemDraft(m_nav.filter()), this);
    m_newItem->setWindowModality(Qt::WindowModal);
    m_newItem->setAttribute(Qt::WA_DeleteOnClose);
    m_newItem->open();
}

// Escape, the sidebar's "all" row and a filter change end up here. The list is not touched
// directly; it follows the memory's selectionChanged.
void MainView::clearSelection()
{
    m_nav.setSelection({});
    m_nav.save();
}

void MainView::runBreachCheck()
{
    if (MainViewRules::checksBreaches(m_context.sharedDefaults)) {
        m_tasks.start(m_vault.checkBreaches());
    }
}

// Runs again when a hidden window is shown again, not only for a new view, so each reopening can
// start another breach check.
void MainView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    runBreachCheck();
}
