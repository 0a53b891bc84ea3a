/*
 * Builds the settings window from the descriptions in SettingsModel and from two tabs that work on
 * models of their own. The constructor makes the models first, then the pages, then connects the
 * item store's signals and fills in the people through updatePeople(). The described toggles and
 * pickers read their value once, when built, and from then on only write. The choice of person and
 * the fill summary are refreshed whenever the store reports a change of vaults or of the current
 * person.
 */
#include "settings/SettingsWindow.h"

#include "core/ItemStore.h"
#include "items/Icons.h"
#include "items/look/SystemColor.h"
#include "platform/files/LoginItem.h"
#include "settings/AboutSettingsTab.h"
#include "settings/AboutTabModel.h"
#include "settings/WindowsSettingsTab.h"
#include "settings/WindowsTabModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A titled section with its rows and an optional footer under it.
QFormLayout* addSection(QVBoxLayout* page, const QString& header, const QString& footer = {})
{
    auto* box = new QGroupBox(header);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    // The layout is installed on the page widget, so adding the box also makes the page its parent
    // and owner.
    page->addWidget(box);
    if (!footer.isEmpty()) {
        auto* note = new QLabel(footer);
        note->setWordWrap(true);
        note->setPalette(SystemColor::styled(note->palette(), SystemColor::TextStyle::secondary));
        note->setContentsMargins(8, 0, 8, 0);
        page->addWidget(note);
    }
    return form;
}

QVBoxLayout* newPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    return layout;
}

} // namespace

// The vault, the settings store and the login item are held by reference and must outlive the
// window. So must the updater in `link`, which the About model still calls in its destructor.
SettingsWindow::SettingsWindow(
    ItemStore& vault, SettingsStore& sharedDefaults, LoginItem& loginItem, SettingsLinkServices link, QWidget* parent)
    : QWidget(parent)
    , m_vault(vault)
    , m_settings(sharedDefaults)
    , m_loginItem(loginItem)
    , m_windowsModel(std::make_unique<WindowsTabModel>(link.keys, link.relay, link.link, link.clock))
    , m_aboutModel(
          std::make_unique<AboutTabModel>(vault, link.standardDefaults, link.updater, link.bundle, link.packaged))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("설정"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    // Made without a parent; addTab() below hands it to the tab widget.
    m_windowsTab = new WindowsSettingsTab(*m_windowsModel);
    m_aboutTab = new AboutSettingsTab(*m_aboutModel);
    // The order has to match SettingsModel::tabs(), which supplies label and icon by index. The
    // loop runs to the size of that list, so an entry added there without a page here would read
    // past the array.
    QWidget* pages[] = {generalTab(), displayTab(), securityTab(), autofillTab(), m_windowsTab, m_aboutTab};
    const QList<SettingsModel::Tab> tabs = SettingsModel::tabs();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        m_tabs->addTab(pages[i], Icons::symbol(tabs.at(i).symbol), tabs.at(i).label);
    }
    // Only the width is fixed: the word-wrapped footers get a steady line length while the height
    // stays free.
    setFixedWidth(520);
    connect(&m_vault, &ItemStore::vaultsChanged, this, &SettingsWindow::updatePeople);
    connect(&m_vault, &ItemStore::meChanged, this, &SettingsWindow::updatePeople);
    // The tab is the receiver, so Qt drops this connection when the tab is deleted.
    connect(&m_vault, &ItemStore::itemsChanged, m_aboutTab, &AboutSettingsTab::updateCounts);
    // Has to follow the making of the pages: it writes to m_person and m_fillSummary, which
    // generalTab() and autofillTab() create.
    updatePeople();
}

// Left to QWidget's destructor, the child widgets would be deleted after this class's members, and
// ~AboutSettingsTab() would then call a model that is already gone. Deleting the tab widget here
// also takes it off the parent's list of children, so it is not deleted twice.
SettingsWindow::~SettingsWindow()
{
    // The tabs bind the models: they go first.
    delete m_tabs;
}

void SettingsWindow::addToggle(QFormLayout* form, const SettingsModel::Toggle& toggle)
{
    auto* box = new QCheckBox(toggle.label);
    box->setObjectName(toggle.key);
    // Set before the connection is made, because toggled is also emitted for changes from code; in
    // the other order, building the window could write a setting.
    box->setChecked(SettingsModel::read(m_settings, toggle));
    // The toggle is captured by copy, since the callers pass a temporary that is gone when the
    // user clicks.
    connect(box, &QCheckBox::toggled, this, [this, toggle](bool on) { SettingsModel::write(m_settings, toggle, on); });
    form->addRow(box);
}

void SettingsWindow::addPicker(QFormLayout* form, const SettingsModel::Picker& picker)
{
    auto* combo = new QComboBox;
    combo->setObjectName(picker.key);
    // The items keep the order of picker.choices, so a combo box index is also an index into the
    // choices, as choose() expects.
    for (const SettingsModel::Choice& choice : picker.choices) {
        combo->addItem(choice.label, choice.value);
    }
    // An index of -1, for a stored value that is none of the choices, leaves the box without a
    // selection and the stored value untouched.
    combo->setCurrentIndex(SettingsModel::selectedIndex(m_settings, picker));
    // activated is emitted only when the user picks an item, so setting the index from code writes
    // nothing.
    connect(combo, &QComboBox::activated, this,
        [this, picker](int index) { SettingsModel::choose(m_settings, picker, index); });
    form->addRow(picker.label, combo);
}

QWidget* SettingsWindow::generalTab()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = newPage(page);
    QFormLayout* form = addSection(layout, QStringLiteral("일반"));
    m_person = new QComboBox;
    m_person->setObjectName(QStringLiteral("me"));
    // The person is passed on by name, the text of the item. Refilling the list in updatePeople()
    // does not emit activated and so does not call setMe() again.
    connect(m_person, &QComboBox::activated, this, [this](int index) { m_vault.setMe(m_person->itemText(index)); });
    form->addRow(QStringLiteral("자동 채우기에 쓸 사람"), m_person);
    addToggle(form, SettingsModel::prefillUsername());
    // The entry's state is read once, when the tab is made; a refused change keeps the position set.
    auto* atLogin = new QCheckBox(QStringLiteral("로그인할 때 시작"));
    atLogin->setObjectName(QStringLiteral("atLogin"));
    // Done before the connection, so that opening the window neither registers nor unregisters the
    // entry.
    atLogin->setChecked(m_loginItem.isEnabled());
    connect(atLogin, &QCheckBox::toggled, this,
        [this](bool on) { on ? m_loginItem.registerItem() : m_loginItem.unregisterItem(); });
    form->addRow(atLogin);
    layout->addStretch(1);
    return page;
}

QWidget* SettingsWindow::displayTab()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = newPage(page);
    QFormLayout* form = addSection(layout, QStringLiteral("보기"));
    addToggle(form, SettingsModel::showPasswords());
    addToggle(form, SettingsModel::siteIcons());
    addPicker(form, SettingsModel::sortOrder());
    layout->addStretch(1);
    return page;
}

QWidget* SettingsWindow::securityTab()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = newPage(page);
    QFormLayout* lock
        = addSection(layout, QStringLiteral("잠금"), QStringLiteral("잠금 해제는 이 컴퓨터의 로그인 비밀번호"));
    addToggle(lock, SettingsModel::unlockAtLaunch());
    addPicker(lock, SettingsModel::autoLock());
    addToggle(lock, SettingsModel::lockOnSleep());
    // Each addSection() call appends below the previous box and its footer, so the order of the
    // calls is the order on the page.
    QFormLayout* clip = addSection(layout, QStringLiteral("클립보드"));
    addPicker(clip, SettingsModel::clipboard());
    QFormLayout* check = addSection(layout, QStringLiteral("보안 점검"),
        QStringLiteral("비밀번호 자체는 보내지 않고, 암호화한 값의 앞 5글자로만 확인해요 (haveibeenpwned)."));
    addToggle(check, SettingsModel::breachCheck());
    layout->addStretch(1);
    return page;
}

QWidget* SettingsWindow::autofillTab()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = newPage(page);
    QFormLayout* form = addSection(layout, QStringLiteral("자동 채우기"),
        QStringLiteral("브라우저의 확장 프로그램에서 QLT Pass를 켜 주세요. 빠른 열기는 Alt+Space."));
    addToggle(form, SettingsModel::fillOnLoad());
    addToggle(form, SettingsModel::autoSubmit());
    addToggle(form, SettingsModel::copyOTP());
    // Stays empty until updatePeople() fills it at the end of the constructor.
    m_fillSummary = new QLabel;
    m_fillSummary->setObjectName(QStringLiteral("fillSummary"));
    form->addRow(QStringLiteral("채우기에 나오는 항목"), m_fillSummary);
    layout->addStretch(1);
    return page;
}

void SettingsWindow::updatePeople()
{
    // The list is rebuilt from scratch, so renamed or removed people leave nothing behind.
    m_person->clear();
    const QStringList people = SettingsModel::personChoices(m_vault);
    m_person->addItems(people);
    // With the people "A" and "B" and "B" as the current person, the index is 1. A name not in the
    // list gives -1, which shows no selection instead of the wrong person.
    m_person->setCurrentIndex(int(people.indexOf(m_vault.me())));
    m_fillSummary->setText(SettingsModel::fillSummary(m_vault.me()));
}
