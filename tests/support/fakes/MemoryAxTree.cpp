/*
 * Keeps the pretend trees as a table of nodes by number and hands out elements that carry only
 * such a number. Queries turn the element back into its number and read the table; an unknown
 * number reads as a default Node. Actions are journaled first, then change the table if the node
 * accepts them.
 */
#include "support/fakes/MemoryAxTree.h"

namespace {
struct Handle final : AxNode
{
    explicit Handle(int id)
        : id(id)
    { }
    int id;
};
} // namespace

AxElement MemoryAxTree::element(int id) const
{
    // Each call makes a new handle, so two elements of one node differ as pointers; compare them
    // through idOf.
    return std::make_shared<Handle>(id);
}

int MemoryAxTree::idOf(const AxElement& element) const
{
    const auto* handle = dynamic_cast<const Handle*>(element.get());
    // Numbers start at 1, so 0 stands for a null element or one of another type and matches no
    // added node.
    return handle ? handle->id : 0;
}

int MemoryAxTree::addWindow(qint64 pid, const QString& name)
{
    const int id = m_next++;
    m_nodes[id] = Node {name, AxRole::other, name, std::nullopt, true, true, true, pid, {}};
    m_windows[pid].append(id);
    return id;
}

int MemoryAxTree::add(int parent, AxRole role, const QString& name, const QString& title)
{
    const int id = m_next++;
    m_nodes[id] = Node {name, role, title, std::nullopt, true, true, true, m_nodes[parent].pid, {}};
    // Text fields start with an empty value, other roles with none, so value() tells an empty
    // field from an element without a value.
    if (role == AxRole::textField || role == AxRole::secureTextField) {
        m_nodes[id].value = QString();
    }
    m_nodes[parent].children.append(id);
    return id;
}

int MemoryAxTree::addChain(int parent, int levels)
{
    // With zero levels the parent itself is returned.
    int last = parent;
    for (int level = 0; level < levels; ++level) {
        last = add(last, AxRole::other, QStringLiteral("group"));
    }
    return last;
}

AxElement MemoryAxTree::focusedWindow(qint64 pid)
{
    const QList<int> windows = m_windows.value(pid);
    return windows.isEmpty() ? nullptr : element(windows.first());
}

QList<AxElement> MemoryAxTree::windows(qint64 pid)
{
    QList<AxElement> result;
    for (int id : m_windows.value(pid)) {
        result.append(element(id));
    }
    return result;
}

AxRole MemoryAxTree::role(const AxElement& element)
{
    // Counts every role query, so a test can measure how much of a tree a search visited.
    ++m_rolesRead;
    return m_nodes.value(idOf(element)).role;
}

QList<AxElement> MemoryAxTree::children(const AxElement& element)
{
    QList<AxElement> result;
    for (int id : m_nodes.value(idOf(element)).children) {
        result.append(this->element(id));
    }
    return result;
}

std::optional<QString> MemoryAxTree::title(const AxElement& element)
{
    const QString title = m_nodes.value(idOf(element)).title;
    return title.isEmpty() ? std::nullopt : std::optional<QString>(title);
}

std::optional<QString> MemoryAxTree::value(const AxElement& element)
{
    return m_nodes.value(idOf(element)).value;
}

bool MemoryAxTree::setValue(const AxElement& element, const QString& text)
{
    Node& node = m_nodes[idOf(element)];
    {
        std::lock_guard lock(m_mutex);
        // Journaled before the takesValue check, so a refused attempt shows up too.
        m_journal->append(QStringLiteral("set:%1=%2").arg(node.name, text));
    }
    if (!node.takesValue) {
        return false;
    }
    node.value = text;
    // Runs last, with the new value stored and the node reference no longer needed, so the hook
    // may read the value or add nodes.
    if (onValueSet) {
        onValueSet(idOf(element));
    }
    return true;
}

void MemoryAxTree::focus(const AxElement& element)
{
    const int id = idOf(element);
    m_journal->append(QStringLiteral("focus:") + m_nodes.value(id).name);
    // A refusal leaves the earlier focus in place, though the attempt is already in the journal.
    if (m_nodes.value(id).takesFocus) {
        m_focused = id;
    }
}

bool MemoryAxTree::isFocused(const AxElement& element)
{
    // An empty m_focused equals no number, so this is false while nothing has focus.
    return m_focused == idOf(element);
}

bool MemoryAxTree::isEnabled(const AxElement& element)
{
    return m_nodes.value(idOf(element)).enabled;
}

bool MemoryAxTree::press(const AxElement& element)
{
    m_journal->append(QStringLiteral("press:") + m_nodes.value(idOf(element)).name);
    return true;
}

qint64 MemoryAxTree::windowKey(const AxElement& window, qint64 pid)
{
    // The window number fills the upper half and the pid the lower: window 3 of pid 100 gives 3 *
    // 4294967296 + 100 = 12884901988. Keys stay distinct while pids fit in 32 bits.
    return (qint64(idOf(window)) << 32) ^ pid;
}
