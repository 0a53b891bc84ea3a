/*
 * Drives a login form in another application as a chain of short waits and input steps. A full
 * fill waits for the target to come forward, finds the form, sets or types the user name, then the
 * password, and ends in the submit step; with no password field in sight it types blindly instead.
 * The fill of an already found form shares the same helpers but stops before submitting. Every
 * wait goes through one stop source owned by the object, and a wait that returns false means the
 * members must not be touched again.
 */
#include "fill/LoginFill.h"

#include "platform/Clock.h"
#include "platform/desktop/AxTree.h"
#include "platform/desktop/DesktopSession.h"
#include "platform/desktop/KeySynth.h"
#include "platform/files/SettingsStore.h"

using namespace std::chrono_literals;

LoginFill::LoginFill(Layers layers, Capture capture)
    : m_layers(layers)
    , m_capture(std::move(capture))
    , m_finder(layers.tree)
{ }

LoginFill::~LoginFill()
{
    // Sequences suspended in a sleep see this stop and return without using the object.
    m_stop.request_stop();
}

QCoro::Task<bool> LoginFill::sleep(std::chrono::milliseconds duration)
{
    QCoro::Task<bool> waiting = m_layers.clock.sleepUnlessStopped(duration, m_stop.get_token());
    co_return co_await waiting;
}

bool LoginFill::isFront(const DesktopApp& app) const
{
    // Asked afresh on each call, since the user can switch applications between any two steps.
    // Processes are compared, not windows.
    const std::optional<DesktopApp> front = m_layers.session.frontApplication();
    return front && front->pid == app.pid;
}

bool LoginFill::typeInto(const AxElement& field, const QString& text)
{
    // A form may move the focus elsewhere; typing then would put the text into the wrong field.
    if (!m_layers.tree.isFocused(field)) {
        return false;
    }
    // Selecting everything first makes the typed text replace what the field held instead of
    // adding to it.
    m_layers.keys.pressKey(KeySynth::Key::a, KeySynth::command);
    m_layers.keys.typeString(text);
    return true;
}

QCoro::Task<> LoginFill::fillSequence(DesktopApp target, Item item, bool isWeb)
{
    for (int pass = 0; pass < kTargetPasses; ++pass) {
        // The wait is spent only while the target is behind: 75 passes of 20 ms make 1.5 s, and
        // once it is in front the remaining passes run through without sleeping.
        if (!isFront(target)) {
            QCoro::Task<bool> waiting = sleep(kTargetStep);
            if (!co_await waiting) {
                co_return;
            }
        }
    }
    // The loop also ends when the time is used up, so the front application is tested again before
    // any key can be sent.
    if (!isFront(target)) {
        co_return;
    }
    QCoro::Task<bool> settle = sleep(60ms);
    if (!co_await settle) {
        co_return;
    }
    AxTree& tree = m_layers.tree;
    const LoginFields fields = m_finder.find(target.pid, false, LoginFieldFinder::kFillBudget);
    if (!fields.password) {
        QCoro::Task<> typing = typeWithoutForm(item);
        co_await typing;
        co_return;
    }
    if (fields.user && !item.username.isEmpty()) {
        tree.focus(fields.user);
        QCoro::Task<bool> focusing = sleep(40ms);
        if (!co_await focusing) {
            co_return;
        }
        // Web pages skip the direct set and get real keystrokes. Elsewhere typing is the fallback
        // when the value does not read back exactly.
        const bool set = !isWeb && LoginFieldFinder::setFieldValue(tree, fields.user, item.username);
        if (!set && !typeInto(fields.user, item.username)) {
            co_return;
        }
        QCoro::Task<bool> typed = sleep(40ms);
        if (!co_await typed) {
            co_return;
        }
    }
    tree.focus(fields.password);
    QCoro::Task<bool> focusing = sleep(40ms);
    if (!co_await focusing) {
        co_return;
    }
    bool type = true;
    if (!isWeb) {
        // A password field may read back masked, one mark per character, so a value of the same
        // length is accepted as well: eight marks for an eight-character password.
        const bool took = LoginFieldFinder::setFieldValue(tree, fields.password, item.password)
            || tree.value(fields.password).value_or(QString()).size() == item.password.size();
        if (took) {
            QCoro::Task<bool> settled = sleep(40ms);
            if (!co_await settled) {
                co_return;
            }
            // An enabled login button shows that the form noticed the value. With the button
            // missing or still disabled, the password is typed as well, because some forms react
            // only to key events.
            type = !(fields.button && tree.isEnabled(fields.button));
        }
    }
    if (type && !typeInto(fields.password, item.password)) {
        co_return;
    }
    QCoro::Task<> submitting = submitLogin();
    co_await submitting;
}

QCoro::Task<> LoginFill::typeWithoutForm(Item item)
{
    // No form to see: the text goes wherever the application has its focus.
    KeySynth& keys = m_layers.keys;
    if (!item.username.isEmpty()) {
        keys.typeString(item.username);
        QCoro::Task<bool> typed = sleep(120ms);
        if (!co_await typed) {
            co_return;
        }
        // Tab is relied on to move from the user name to the password; without a user name the
        // password goes straight to the current focus.
        keys.pressKey(KeySynth::Key::tab, KeySynth::none);
        QCoro::Task<bool> tabbed = sleep(200ms);
        if (!co_await tabbed) {
            co_return;
        }
    }
    keys.typeString(item.password);
    QCoro::Task<> submitting = submitLogin();
    co_await submitting;
}

QCoro::Task<> LoginFill::submitLogin()
{
    const std::optional<QVariant> autoSubmit = m_layers.sharedDefaults.value(QStringLiteral("autoSubmit"));
    // An unset preference counts as on; only a stored false value stops the submit.
    if (autoSubmit && !autoSubmit->toBool()) {
        co_return;
    }
    QCoro::Task<bool> waiting = sleep(80ms);
    if (!co_await waiting) {
        co_return;
    }
    const auto capture = m_capture();
    // For an application without a known site the form is searched again, so the button pressed is
    // one present after the values went in. With a site, no application or no button, the Return
    // key submits.
    if (!capture.second && capture.first) {
        const LoginFields fields = m_finder.find(capture.first->pid, false, LoginFieldFinder::kFillBudget);
        if (fields.button) {
            m_layers.tree.press(fields.button);
            co_return;
        }
    }
    m_layers.keys.pressKey(KeySynth::Key::returnKey, KeySynth::none);
}

QCoro::Task<> LoginFill::fillFound(LoginFields fields, DesktopApp app, Item item)
{
    AxTree& tree = m_layers.tree;
    // A user name that already matches is left alone, and an unreadable value counts as different.
    if (fields.user && !item.username.isEmpty() && tree.value(fields.user) != item.username) {
        LoginFieldFinder::setFieldValue(tree, fields.user, item.username);
    }
    LoginFieldFinder::setFieldValue(tree, fields.password, item.password);
    QCoro::Task<bool> settle = sleep(120ms);
    if (!co_await settle) {
        co_return;
    }
    // Typing is the last resort: it needs a button that is still disabled, and the application
    // must still be in front, or the keys would land in another one.
    if (!fields.button || tree.isEnabled(fields.button) || !isFront(app)) {
        co_return;
    }
    tree.focus(fields.password);
    QCoro::Task<bool> focusing = sleep(60ms);
    if (!co_await focusing) {
        co_return;
    }
    typeInto(fields.password, item.password);
}

QList<Item> LoginFill::bindingChanges(const QList<Item>& activeItems, const Item& chosen, const QString& key)
{
    QList<Item> changes;
    for (const Item& item : activeItems) {
        // Other items lose the key and the chosen one gains it. If A holds the key and B is chosen
        // without it, the result is A without the key, then B with it; if B alone already holds
        // it, the list is empty and nothing needs saving.
        if (item.id != chosen.id && item.apps.contains(key)) {
            Item unbound = item;
            unbound.apps.removeAll(key);
            changes.append(unbound);
        }
    }
    if (!chosen.apps.contains(key)) {
        Item bound = chosen;
        bound.apps.append(key);
        changes.append(bound);
    }
    return changes;
}
