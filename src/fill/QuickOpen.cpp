/*
 * Connects the hot key, the quick-open panel and a periodic scan to the login filler. The hot key
 * captures the front application, unlocks the vault if needed and fills the one matching login, or
 * shows the panel when there is no clear match. The timer looks at the focused window, walks it on
 * a worker thread and fills a login form it finds there without submitting. Both paths store their
 * target in the shared capture, which matching, labels, bindings and the submit step read.
 * Coroutines take the task token before they wait and test it before using members again.
 */
#include "fill/QuickOpen.h"

#include "core/ItemStore.h"
#include "fill/LoginMatcher.h"
#include "fill/QuickOpenRanking.h"
#include "fill/QuickPanelHost.h"
#include "platform/Clock.h"
#include "platform/desktop/AxTree.h"
#include "platform/desktop/DesktopSession.h"
#include "platform/desktop/HotKey.h"
#include "platform/files/SettingsStore.h"

#include <QCoro/QCoroFuture>
#include <QLoggingCategory>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

namespace {
Q_LOGGING_CATEGORY(quickOpenLog, "qlt.quickopen")

bool switchedOff(const SettingsStore& settings, const QString& key)
{
    const std::optional<QVariant> value = settings.value(key);
    // A setting that was never stored counts as switched on.
    return value && !value->toBool();
}
} // namespace

// The filler gets a callback instead of values, so its submit step sees the capture as it stands
// at that moment.
QuickOpen::QuickOpen(Layers layers, PanelFactory panel, Copy copy, qint64 ownPid, QObject* parent)
    : QObject(parent)
    , m_layers(layers)
    , m_panelFactory(std::move(panel))
    , m_copy(std::move(copy))
    , m_ownPid(ownPid)
    , m_fill({layers.tree, layers.keys, layers.session, layers.clock, layers.sharedDefaults},
          [this] { return std::make_pair(m_target, m_site); })
{ }

QuickOpen::~QuickOpen() = default;

void QuickOpen::registerHotKey(HotKey& key)
{
    const bool taken = key.registerHotKey([this] { m_tasks.start(toggle()); });
    if (!taken) {
        qCWarning(quickOpenLog) << "Alt+Space is held by another program; the quick-open panel opens from the tray";
    }
    m_scanTimer.setInterval(kScanIntervalMs);
    connect(&m_scanTimer, &QTimer::timeout, this, [this] { m_tasks.start(scanFrontWindow()); });
    // Scanning starts whether or not the hot key could be registered.
    m_scanTimer.start();
}

bool QuickOpen::isSkipped(const QString& identity)
{
    // Browsers fill through their extension; terminals, settings, authentication dialogs and other
    // password managers are never filled into.
    static const QStringList skipped {QStringLiteral("firefox"), QStringLiteral("firefox-esr"),
        QStringLiteral("chromium"), QStringLiteral("google-chrome"), QStringLiteral("microsoft-edge"),
        QStringLiteral("brave-browser"), QStringLiteral("code"), QStringLiteral("xterm"),
        QStringLiteral("gnome-terminal-server"), QStringLiteral("konsole"), QStringLiteral("gnome-control-center"),
        QStringLiteral("systemsettings"), QStringLiteral("gdm"), QStringLiteral("polkit-gnome-authentication-agent-1"),
        QStringLiteral("gcr-prompter"), QStringLiteral("1password")};
    // Identities are compared whole, ignoring case; a longer name that merely contains a listed
    // one is not skipped.
    return skipped.contains(identity.toLower());
}

bool QuickOpen::panelVisible() const
{
    return m_panel && m_panel->isPanelVisible();
}

void QuickOpen::setCapture(std::optional<DesktopApp> target, std::optional<QString> site)
{
    m_target = std::move(target);
    m_site = std::move(site);
}

std::optional<QString> QuickOpen::appKey() const
{
    return LoginMatcher(m_target, m_site).appKey();
}

QString QuickOpen::label() const
{
    if (m_site) {
        return *m_site;
    }
    return m_target ? m_target->name : QString();
}

QList<Item> QuickOpen::rows(const QString& search) const
{
    // Ranks the vault's own items against the current capture, so the rows depend on the last
    // setCapture().
    return QuickOpenRanking(m_target, m_site, appKey()).results(m_layers.vault.myItems(), search);
}

std::optional<Item> QuickOpen::bestMatch()
{
    const std::optional<DesktopApp> target = m_target;
    AxTree& tree = m_layers.tree;
    return LoginMatcher(m_target, m_site).bestMatch(m_layers.vault.myItems(), [&]() -> std::optional<QString> {
        // The target can be dereferenced here because the matcher asks for the typed user name
        // only when it has one.
        const LoginFields fields = LoginFieldFinder(tree).find(target->pid, false, LoginFieldFinder::kFillBudget);
        return fields.user ? tree.value(fields.user) : std::nullopt;
    });
}

QCoro::Task<> QuickOpen::toggle()
{
    // A second press of the hot key closes the panel.
    if (panelVisible()) {
        hidePanel();
        co_return;
    }
    std::optional<DesktopApp> front = m_layers.session.frontApplication();
    // With this program itself in front there is nothing to fill, so the capture is left without a
    // target.
    if (front && front->pid == m_ownPid) {
        front.reset();
    }
    // No desktop source tells the page a browser shows, so the site stays unknown here.
    setCapture(front, std::nullopt);
    // The capture is taken before unlocking, which may bring another window forward. The token is
    // held in the coroutine's own frame and can be asked after the wait even if the object is
    // gone.
    const std::stop_token gone = m_tasks.token();
    if (m_layers.vault.isLocked()) {
        QCoro::Task<bool> unlocking = m_layers.vault.unlock();
        const bool unlocked = co_await unlocking;
        if (gone.stop_requested()) {
            co_return;
        }
        if (!unlocked) {
            // After a failed or cancelled unlock the panel is shown and no match is attempted.
            showPanel();
            co_return;
        }
    }
    if (const std::optional<Item> item = bestMatch()) {
        QCoro::Task<> filling = fill(*item);
        co_await filling;
    } else {
        showPanel();
    }
}

void QuickOpen::showPanel()
{
    // The panel is built on first use and kept for later calls.
    if (!m_panel) {
        m_panel = m_panelFactory(*this);
    }
    emit quickOpenShown();
    m_panel->showPanel();
}

void QuickOpen::hidePanel()
{
    if (!panelVisible()) {
        return;
    }
    m_panel->hidePanel();
    // Focus goes back to the application the panel was opened over.
    if (m_target) {
        m_layers.session.activate(*m_target);
    }
}

void QuickOpen::copyPassword(const Item& item)
{
    m_copy(item.password);
    hidePanel();
}

QCoro::Task<> QuickOpen::fill(Item item)
{
    // The panel is hidden directly, without hidePanel(), because the target is activated further
    // down, just before the sequence starts.
    if (m_panel) {
        m_panel->hidePanel();
    }
    // One fill at a time: two would interleave their keys in the same form.
    if (m_filling) {
        co_return;
    }
    // The choice is remembered before the fill starts, so it holds even when the fill does not
    // complete. The next bestMatch() for this key then finds the bound item first.
    if (const std::optional<QString> key = appKey()) {
        for (const Item& changed : LoginFill::bindingChanges(m_layers.vault.activeItems(), item, *key)) {
            m_layers.vault.save(changed);
        }
    }
    if (!m_target) {
        co_return;
    }
    // A copy, since the capture can be replaced while the sequence is waiting.
    const DesktopApp target = *m_target;
    m_filling = true;
    const std::stop_token gone = m_tasks.token();
    m_layers.session.activate(target);
    QCoro::Task<> sequence = m_fill.fillSequence(target, item, m_site.has_value());
    co_await sequence;
    // The flag is a member, so it is cleared only if the object still exists after the wait.
    if (!gone.stop_requested()) {
        m_filling = false;
    }
}

QCoro::Task<> QuickOpen::scanFrontWindow()
{
    // Cheap tests come first because the timer fires repeatedly; one scan at a time is allowed,
    // and none while the panel is open.
    if (m_scanning || switchedOff(m_layers.sharedDefaults, QStringLiteral("fillOnLoad")) || m_layers.vault.isLocked()
        || panelVisible()) {
        co_return;
    }
    const std::optional<DesktopApp> front = m_layers.session.frontApplication();
    if (!front || front->identity.isEmpty() || front->pid == m_ownPid || isSkipped(front->identity)) {
        co_return;
    }
    const AxElement window = m_layers.tree.focusedWindow(front->pid);
    if (!window) {
        co_return;
    }
    const qint64 key = m_layers.tree.windowKey(window, front->pid);
    // A window in which a password field was handled once is not touched again, so a value the
    // user clears or edits stays as it is.
    if (m_filledWindows.contains(key)) {
        co_return;
    }
    const Date now = m_layers.clock.now();
    const auto last = m_checked.constFind(key);
    // Windows without a finished fill are looked at again, but not before kRecheckSeconds have
    // passed since the last look.
    if (last != m_checked.constEnd() && now.sinceReference - last->sinceReference < kRecheckSeconds) {
        co_return;
    }
    // Clearing the whole table bounds its size; the cost is that some windows are examined again
    // early.
    if (m_checked.size() >= kCheckedLimit) {
        m_checked.clear();
    }
    m_checked.insert(key, now);
    emit windowExamined(key);
    // Set only once the walk is certain to start, since the returns above do not reset it.
    m_scanning = true;
    AxTree* tree = &m_layers.tree;
    const qint64 pid = front->pid;
    const std::stop_token gone = m_tasks.token();
    // The worker gets the tree pointer and the pid by value and never the object itself, which may
    // go away during the walk.
    QFuture<LoginFields> walking = QtConcurrent::run(
        [tree, pid] { return LoginFieldFinder(*tree).find(pid, true, LoginFieldFinder::kScanBudget); });
    const LoginFields fields = co_await walking;
    if (gone.stop_requested()) {
        co_return;
    }
    QCoro::Task<> finishing = fillFoundFields(fields, *front, key);
    co_await finishing;
}

QCoro::Task<> QuickOpen::fillFoundFields(LoginFields fields, DesktopApp app, qint64 key)
{
    // Cleared before any test, so each return below leaves the next scan free to run.
    m_scanning = false;
    const std::optional<DesktopApp> front = m_layers.session.frontApplication();
    // The walk took time: the vault may have been locked or the user may have switched
    // applications. The window is not marked as filled in these cases and can be tried again
    // later.
    if (!fields.password || m_layers.vault.isLocked() || !front || front->pid != app.pid) {
        co_return;
    }
    // Marked before matching, so a form with no suitable login is not tried over and over.
    m_filledWindows.insert(key);
    // A password already in the field, typed by the user or filled by the application, is not
    // overwritten.
    if (!m_layers.tree.value(fields.password).value_or(QString()).isEmpty()) {
        co_return;
    }
    // bestMatch() reads the shared capture, so it has to name this application first.
    setCapture(app, std::nullopt);
    const std::optional<Item> item = bestMatch();
    if (!item) {
        co_return;
    }
    QCoro::Task<> filling = m_fill.fillFound(fields, app, *item);
    co_await filling;
}
