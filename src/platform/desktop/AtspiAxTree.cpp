/*
 * Finds and drives other applications' widgets through libatspi. A query queues a lambda on the
 * Worker thread and blocks on a future until the result is there; without an accessibility bus it
 * gets a default value at once. Each element handed out owns one GObject reference and a share of
 * the Worker, so the thread can outlive the tree, and references are dropped on that same thread.
 * Errors from the bus end as null, false or empty results.
 */
#include "platform/desktop/AtspiAxTree.h"

#include <QHash>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// glib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

// The one thread that talks to libatspi, with its own main context so that Qt's event loop never
// dispatches libatspi's bus connection.
class AtspiAxTree::Worker
{
public:
    // Waits until loop() has tried the bus. m_available does not change after that, so available()
    // and run() read it without the lock.
    Worker()
        : m_thread([this] { loop(); })
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started; });
    }

    ~Worker()
    {
        // The queue is first in, first out, so work posted earlier still runs before the thread
        // ends. That includes the unref of a node whose destruction released the last share of
        // this worker.
        post({});
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }

    bool available() const { return m_available; }

    // An empty task ends the thread.
    void post(std::function<void()> task)
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_changed.notify_all();
    }

    // Runs the task on the worker and returns its result to the calling thread. Result must be
    // default-constructible, since without a bus the caller gets an empty list, null, false or
    // AxRole::other and the task never runs.
    template <typename F> auto run(F task) -> decltype(task())
    {
        using Result = decltype(task());
        if (!m_available) {
            return Result();
        }
        // A call from the worker itself runs directly; waiting on the future would block the only
        // thread that can fulfil it.
        if (std::this_thread::get_id() == m_thread.get_id()) {
            return task();
        }
        std::packaged_task<Result()> packaged(std::move(task));
        std::future<Result> result = packaged.get_future();
        // std::function needs a copyable target and packaged_task can only be moved, so the queue
        // gets a reference to the local one. The get() below has to stay in this frame, as it
        // holds the frame until the result is set.
        post([&packaged] { packaged(); });
        return result.get();
    }

private:
    void loop()
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        const bool available = atspi_init() <= 1; // 1: already initialised
        if (available) {
            atspi_set_main_context(context);
            atspi_set_timeout(AtspiAxTree::kTimeoutMs, AtspiAxTree::kTimeoutMs);
        }
        {
            // Lets the constructor go on, whether or not the bus was found. The loop below runs in
            // both cases, so the empty task from the destructor always finds a reader.
            std::lock_guard lock(m_mutex);
            m_available = available;
            m_started = true;
            m_changed.notify_all();
        }
        for (;;) {
            std::function<void()> task;
            {
                // The lock covers only the queue, not the task: other threads can post while a
                // task runs, and a task that posts does not deadlock on this mutex.
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            if (!task) {
                break;
            }
            task();
            // Nothing else dispatches this context, so the bus messages that are ready get handled
            // after each task. FALSE keeps the call from blocking; it ends the loop when nothing
            // is left to dispatch.
            while (g_main_context_iteration(context, FALSE)) { }
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Guards m_tasks, and the two flags while the thread starts.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_started = false;
    bool m_available = false;
    // Declared last, so that the mutex, the condition, the queue and the flags exist before the
    // thread starts to use them.
    std::thread m_thread;
};

namespace {

// Owns one reference to the accessible, and keeps alive the worker that has to release it.
struct AtspiNode final : AxNode
{
    AtspiNode(AtspiAccessible* accessible, std::shared_ptr<AtspiAxTree::Worker> worker)
        : accessible(accessible)
        , worker(std::move(worker))
    { }
    ~AtspiNode() override
    {
        // The task captures the pointer and not the node, which may be gone by the time the worker
        // runs it.
        AtspiAccessible* held = accessible;
        worker->post([held] { g_object_unref(held); });
    }
    AtspiAccessible* accessible;
    std::shared_ptr<AtspiAxTree::Worker> worker;
};

// The pointer is borrowed and good only while the caller holds the element. The methods below can
// pass it to the worker because run() blocks until the lambda has finished. Null for an empty
// element or another kind of node.
AtspiAccessible* raw(const AxElement& element)
{
    const auto* node = dynamic_cast<const AtspiNode*>(element.get());
    return node ? node->accessible : nullptr;
}

// Runs on the worker. Takes the reference it is given.
AxElement wrap(AtspiAccessible* accessible, const std::shared_ptr<AtspiAxTree::Worker>& worker)
{
    return accessible ? std::make_shared<AtspiNode>(accessible, worker) : nullptr;
}

// False also when no state set comes back. Every call drops the cache first, so testing two states
// fetches the set twice.
bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    // States change without this thread seeing the events that would refresh a cached set.
    atspi_accessible_clear_cache(accessible);
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    const bool result = states && atspi_state_set_contains(states, state);
    if (states) {
        g_object_unref(states);
    }
    return result;
}

// Resets the pointer too, because callers reuse one variable and GLib expects it to be null at the
// next call.
void clear(GError*& error)
{
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
}

// The application of a process.
AtspiAccessible* application(qint64 pid)
{
    // Applications are the children of the desktop object. The match is returned with its
    // reference, which the caller must drop; null means no match.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) {
        return nullptr;
    }
    AtspiAccessible* found = nullptr;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    clear(error);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        clear(error);
        if (!app) {
            continue;
        }
        const guint appPid = atspi_accessible_get_process_id(app, &error);
        // A failed call still returns some number, so the error is tested before the pid is
        // compared.
        if (!error && qint64(appPid) == pid) {
            found = app;
        } else {
            g_object_unref(app);
        }
        clear(error);
    }
    g_object_unref(desktop);
    return found;
}

// Each pointer returned carries a reference that the caller must pass to wrap() or drop.
// Unreadable children are skipped: of three with the second unreadable, the third ends up at index
// 1.
QList<AtspiAccessible*> childrenOf(AtspiAccessible* accessible)
{
    QList<AtspiAccessible*> result;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(accessible, &error);
    clear(error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
        clear(error);
        if (child) {
            result.append(child);
        }
    }
    return result;
}

} // namespace

AtspiAxTree::AtspiAxTree()
    : m_worker(std::make_shared<Worker>())
{ }

AtspiAxTree::~AtspiAxTree() = default;

bool AtspiAxTree::isAvailable() const
{
    return m_worker->available();
}

// The application's direct children count as its windows; no application with this pid gives an
// empty list. Each child's reference moves into its node, so only the application's own is dropped
// here.
QList<AxElement> AtspiAxTree::windows(qint64 pid)
{
    const std::shared_ptr<Worker> worker = m_worker;
    return m_worker->run([pid, worker] {
        QList<AxElement> result;
        AtspiAccessible* app = application(pid);
        if (!app) {
            return result;
        }
        for (AtspiAccessible* window : childrenOf(app)) {
            result.append(wrap(window, worker));
        }
        g_object_unref(app);
        return result;
    });
}

// Takes the first active window, else the first one showing, else null. Say the first is showing,
// the second active and the third showing: the first is kept as shown, the second as active, the
// third is released in the loop, and the first is released before the second is returned.
AxElement AtspiAxTree::focusedWindow(qint64 pid)
{
    const std::shared_ptr<Worker> worker = m_worker;
    return m_worker->run([pid, worker]() -> AxElement {
        AtspiAccessible* app = application(pid);
        if (!app) {
            return nullptr;
        }
        AtspiAccessible* active = nullptr;
        AtspiAccessible* shown = nullptr;
        for (AtspiAccessible* window : childrenOf(app)) {
            if (!active && hasState(window, ATSPI_STATE_ACTIVE)) {
                active = window;
            } else if (!shown && hasState(window, ATSPI_STATE_SHOWING)) {
                shown = window;
            } else {
                g_object_unref(window);
            }
        }
        g_object_unref(app);
        // Without a window manager no window may count as active; the shown one stands in.
        if (active && shown) {
            g_object_unref(shown);
        }
        return wrap(active ? active : shown, worker);
    });
}

AxRole AtspiAxTree::role(const AxElement& element)
{
    AtspiAccessible* accessible = raw(element);
    return m_worker->run([accessible] {
        GError* error = nullptr;
        const AtspiRole role = accessible ? atspi_accessible_get_role(accessible, &error) : ATSPI_ROLE_INVALID;
        clear(error);
        switch (role) {
        case ATSPI_ROLE_PASSWORD_TEXT:
            return AxRole::secureTextField;
        case ATSPI_ROLE_ENTRY:
            return AxRole::textField;
        case ATSPI_ROLE_TEXT:
            // This role also covers multi-line and read-only text, so both states must be set for
            // a field. The accessible cannot be null here, as null was given ATSPI_ROLE_INVALID
            // above.
            return hasState(accessible, ATSPI_STATE_SINGLE_LINE) && hasState(accessible, ATSPI_STATE_EDITABLE)
                ? AxRole::textField
                : AxRole::other;
        case ATSPI_ROLE_COMBO_BOX:
            return AxRole::comboBox;
        case ATSPI_ROLE_PUSH_BUTTON:
            return AxRole::button;
        default:
            return AxRole::other;
        }
    });
}

QList<AxElement> AtspiAxTree::children(const AxElement& element)
{
    AtspiAccessible* accessible = raw(element);
    const std::shared_ptr<Worker> worker = m_worker;
    return m_worker->run([accessible, worker] {
        QList<AxElement> result;
        if (accessible) {
            for (AtspiAccessible* child : childrenOf(accessible)) {
                result.append(wrap(child, worker));
            }
        }
        return result;
    });
}

// An empty name is returned as an empty string; nullopt means there is no element or no string
// came back.
std::optional<QString> AtspiAxTree::title(const AxElement& element)
{
    AtspiAccessible* accessible = raw(element);
    return m_worker->run([accessible]() -> std::optional<QString> {
        if (!accessible) {
            return std::nullopt;
        }
        GError* error = nullptr;
        gchar* name = atspi_accessible_get_name(accessible, &error);
        clear(error);
        if (!name) {
            return std::nullopt;
        }
        QString result = QString::fromUtf8(name);
        g_free(name);
        return result;
    });
}

// An element without the text interface gives nullopt, which callers can tell from an empty field.
std::optional<QString> AtspiAxTree::value(const AxElement& element)
{
    AtspiAccessible* accessible = raw(element);
    return m_worker->run([accessible]() -> std::optional<QString> {
        AtspiText* text = accessible ? atspi_accessible_get_text_iface(accessible) : nullptr;
        if (!text) {
            return std::nullopt;
        }
        GError* error = nullptr;
        // The end offset -1 stands for the end of the text, so this reads all of it.
        gchar* contents = atspi_text_get_text(text, 0, -1, &error);
        g_object_unref(text);
        std::optional<QString> result;
        if (!error && contents) {
            result = QString::fromUtf8(contents);
        }
        clear(error);
        g_free(contents);
        return result;
    });
}

bool AtspiAxTree::setValue(const AxElement& element, const QString& text)
{
    AtspiAccessible* accessible = raw(element);
    const QByteArray utf8 = text.toUtf8();
    return m_worker->run([accessible, utf8] {
        AtspiEditableText* editable = accessible ? atspi_accessible_get_editable_text_iface(accessible) : nullptr;
        if (!editable) {
            return false;
        }
        GError* error = nullptr;
        const bool set = atspi_editable_text_set_text_contents(editable, utf8.constData(), &error);
        // Success needs both the returned flag and an unset error, read before clear() resets it.
        const bool ok = set && !error;
        clear(error);
        g_object_unref(editable);
        return ok;
    });
}

// Failure is not reported; isFocused() can be asked afterwards.
void AtspiAxTree::focus(const AxElement& element)
{
    AtspiAccessible* accessible = raw(element);
    m_worker->run([accessible] {
        AtspiComponent* component = accessible ? atspi_accessible_get_component_iface(accessible) : nullptr;
        if (!component) {
            return 0;
        }
        GError* error = nullptr;
        atspi_component_grab_focus(component, &error);
        clear(error);
        g_object_unref(component);
        return 0;
    });
}

bool AtspiAxTree::isFocused(const AxElement& element)
{
    AtspiAccessible* accessible = raw(element);
    return m_worker->run([accessible] { return accessible && hasState(accessible, ATSPI_STATE_FOCUSED); });
}

// Both states are required; an element with only one of them counts as disabled.
bool AtspiAxTree::isEnabled(const AxElement& element)
{
    AtspiAccessible* accessible = raw(element);
    return m_worker->run([accessible] {
        return accessible && hasState(accessible, ATSPI_STATE_ENABLED) && hasState(accessible, ATSPI_STATE_SENSITIVE);
    });
}

bool AtspiAxTree::press(const AxElement& element)
{
    AtspiAccessible* accessible = raw(element);
    return m_worker->run([accessible] {
        AtspiAction* action = accessible ? atspi_accessible_get_action_iface(accessible) : nullptr;
        if (!action) {
            return false;
        }
        GError* error = nullptr;
        const gint count = atspi_action_get_n_actions(action, &error);
        clear(error);
        // The first action is the fallback, and -1 means there is none. With "menu" and "Press"
        // the loop moves from 0 to 1; with "activate" alone it stays at 0.
        gint chosen = count > 0 ? 0 : -1;
        for (gint i = 0; i < count; ++i) {
            gchar* name = atspi_action_get_action_name(action, i, &error);
            clear(error);
            // Lower case makes the match ignore case; a null name becomes an empty string and
            // matches neither word.
            const QString text = QString::fromUtf8(name).toLower();
            g_free(name);
            if (text == QLatin1String("click") || text == QLatin1String("press")) {
                chosen = i;
                break;
            }
        }
        // With -1 the && stops before the call, and the error is read only after the action was
        // tried.
        const bool done = chosen >= 0 && atspi_action_do_action(action, chosen, &error) && !error;
        clear(error);
        g_object_unref(action);
        return done;
    });
}

qint64 AtspiAxTree::windowKey(const AxElement& window, qint64 pid)
{
    AtspiAccessible* accessible = raw(window);
    const QString name = m_worker->run([accessible] {
        const AtspiObject* object = accessible ? ATSPI_OBJECT(accessible) : nullptr;
        if (!object || !object->app) {
            return QString();
        }
        // The bus name tells applications apart and the path tells objects within one apart, so
        // both go into the hash. Without them only the pid shapes the key.
        return QString::fromUtf8(object->app->bus_name) + QString::fromUtf8(object->path);
    });
    return qint64(qHash(name)) ^ pid;
}
