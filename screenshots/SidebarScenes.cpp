/*
 * Photographs the browsing views without the main window around them. Each scene makes a Browsing
 * object with its own household and clipboard guard, builds its widgets from them and attaches the
 * object as the last child. sidebar() shows the category column alone, while browse() sets it
 * beside a WideBody and wires the two together, since no window is there to do it. An optional
 * title decides whether browse() shows an item or the home page.
 */
#include "DemoHousehold.h"
#include "Scene.h"
#include "browse/WideBody.h"
#include "core/ItemStore.h"
#include "items/ItemViewContext.h"
#include "items/detail/AttachmentPictures.h"
#include "items/detail/ClipboardGuard.h"
#include "platform/Clock.h"
#include "platform/desktop/DesktopPreview.h"
#include "shared/SharedDefaults.h"
#include "sidebar/CategorySidebar.h"
#include "support/fakes/MemoryPasteboard.h"

#include <QHBoxLayout>
#include <memory>

// The main window's browsing views over the demo household: the sidebar, the list with a login
// chosen, and the home page.
namespace {

// What the views need besides the store; the last child of the scene's widget, so it goes last.
class Browsing final : public QObject
{
public:
    // The clipboard guard is built from the household, clock and pasteboard. Members are
    // constructed in the order of their declaration, so it must stay declared after all three.
    Browsing()
        : household(DemoHousehold::make())
        , clipboard(std::make_unique<ClipboardGuard>(pasteboard, household->sharedDefaults(), clock))
    {
        // Recently used: the wifi, then the mail.
        for (const Item& item : household->store().items()) {
            if (item.title == QStringLiteral("메일") || item.title == QStringLiteral("집 와이파이")) {
                SharedDefaults::markRecent(household->sharedDefaults(), item.id);
            }
        }
    }
    // The guard was given the household's shared defaults, so it is released before the household.
    ~Browsing() override
    {
        clipboard.reset();
        household.reset();
    }

    ItemViewContext context()
    {
        return ItemViewContext {household->store(), *clipboard, clock, household->sharedDefaults(),
            household->standardDefaults(), preview, pictures, nullptr, {}, {}, {}};
    }
    // Gives the id of the first item with exactly this title, or a null id when there is none.
    QUuid idOf(const QString& title) const
    {
        for (const Item& item : household->store().items()) {
            if (item.title == title) {
                return item.id;
            }
        }
        return {};
    }

    std::unique_ptr<DemoHousehold> household;
    SystemClock clock;
    MemoryPasteboard pasteboard;
    DesktopPreview preview;
    AttachmentPictures pictures;
    std::unique_ptr<ClipboardGuard> clipboard;
};

QWidget* sidebar()
{
    auto* browsing = new Browsing;
    auto* view = new CategorySidebar(browsing->household->store());
    // Selects the household's first vault, so the demo household must have at least one.
    view->setFilter(SidebarFilter::vault(vaultKey(browsing->household->store().vaults().first())));
    // Installs a rename handler that does nothing; the sidebar has one to call, but a picture
    // never renames a vault.
    view->setOnRename([](const VaultInfo&) {});
    browsing->setParent(view);
    view->resize(250, 760);
    return view;
}

// The sidebar beside the detail side, as the window puts them.
QWidget* browse(const std::optional<QString>& selectedTitle)
{
    auto* browsing = new Browsing;
    auto* window = new QWidget;
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* side = new CategorySidebar(browsing->household->store(), window);
    side->setFixedWidth(230);
    auto* body = new WideBody(browsing->context(), window);
    layout->addWidget(side);
    layout->addWidget(body, 1);
    // Set before the signals are connected, so this initial filter is not passed on to the body.
    side->setFilter(SidebarFilter());
    QObject::connect(side, &CategorySidebar::filterChosen, body, &WideBody::setFilter);
    // The body reports a chosen item but takes its selection from outside. Feeding the signal
    // straight back stands in for the window that would normally store the selection and return
    // it.
    QObject::connect(body, &WideBody::selectionChanged, body, &WideBody::setSelection);
    // Without a title no selection is set, and the body stays on the home page.
    if (selectedTitle) {
        body->setSelection({browsing->idOf(*selectedTitle)});
    }
    browsing->setParent(window);
    window->resize(1180, 760);
    return window;
}

} // namespace

std::vector<Scene> sidebarScenes()
{
    return {
        {QStringLiteral("main-sidebar"), [] { return sidebar(); }},
        {QStringLiteral("main-list-login"), [] { return browse(QStringLiteral("메일")); }},
        {QStringLiteral("main-home"), [] { return browse(std::nullopt); }},
    };
}
