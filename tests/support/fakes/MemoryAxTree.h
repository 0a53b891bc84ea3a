#pragma once

#include "platform/desktop/AxTree.h"

#include <QHash>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

// Accessibility trees of pretend applications, built by the test. Nodes are numbers; the journal
// records "set:<name>=<text>", "focus:<name>" and "press:<name>" by node name.
class MemoryAxTree final : public AxTree
{
public:
    struct Node
    {
        QString name; // for the journal
        AxRole role = AxRole::other;
        QString title;
        std::optional<QString> value;
        bool enabled = true;
        bool takesValue = true; // false: setting the value fails
        bool takesFocus = true;
        qint64 pid = 0;
        QList<int> children;
    };

    explicit MemoryAxTree(QStringList* journal = nullptr)
        : m_journal(journal ? journal : &events)
    { }

    // A window of `pid`; the first window of a process is its focused one.
    int addWindow(qint64 pid, const QString& name = QStringLiteral("window"));
    int add(int parent, AxRole role, const QString& name, const QString& title = QString());
    // A chain of `levels` plain elements under `parent`; returns the deepest.
    int addChain(int parent, int levels);
    Node& node(int id) { return m_nodes[id]; }
    std::optional<int> focusedNode() const { return m_focused; }
    void setFocused(std::optional<int> id) { m_focused = id; }
    int idOf(const AxElement& element) const;
    int rolesRead() const { return m_rolesRead; }
    // Runs after a value was set (a form enabling its button, say).
    std::function<void(int node)> onValueSet;

    AxElement focusedWindow(qint64 pid) override;
    QList<AxElement> windows(qint64 pid) override;
    AxRole role(const AxElement& element) override;
    QList<AxElement> children(const AxElement& element) override;
    std::optional<QString> title(const AxElement& element) override;
    std::optional<QString> value(const AxElement& element) override;
    bool setValue(const AxElement& element, const QString& text) override;
    void focus(const AxElement& element) override;
    bool isFocused(const AxElement& element) override;
    bool isEnabled(const AxElement& element) override;
    bool press(const AxElement& element) override;
    qint64 windowKey(const AxElement& window, qint64 pid) override;

    QStringList events;

private:
    AxElement element(int id) const;

    QStringList* m_journal;
    QHash<int, Node> m_nodes;
    QHash<qint64, QList<int>> m_windows;
    std::optional<int> m_focused;
    int m_next = 1;
    std::atomic<int> m_rolesRead = 0;
    std::mutex m_mutex;
};
