#pragma once

#include "platform/TaskScope.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <stop_token>

// The store's cloud tasks, one queue per subject (an item id or a vault key): a task starts when
// every earlier task of its subject has ended, so two quick saves of one item (two moves, say)
// never interleave their relocations and deletions. It belongs to the store's thread.
class ItemTaskQueue
{
public:
    ItemTaskQueue() = default;
    ItemTaskQueue(const ItemTaskQueue&) = delete;
    ItemTaskQueue& operator=(const ItemTaskQueue&) = delete;

    // Runs `work` after every earlier task of the same subject, with a token stopped when the queue
    // goes: after its co_awaits the work touches nothing of its owner unless the token says it may.
    // A failure of `work` does not stop the next task (the work reports its own failures).
    void start(const QString& subject, std::function<QCoro::Task<>(std::stop_token)> work);
    // Ends when the tasks of the subject started so far have ended.
    QCoro::Task<> waitFor(QString subject);
    // Tasks started and not yet ended; the owner waits for none before it goes. A task whose
    // subject waits behind another when the queue goes never starts its work.
    int running() const { return m_tasks.running(); }

private:
    // Opens when a task has ended; the next task of that subject waits for it.
    struct Gate;
    QCoro::Task<> run(std::shared_ptr<Gate> previous, std::shared_ptr<Gate> mine, QString subject,
        std::function<QCoro::Task<>(std::stop_token)> work, std::stop_token gone);

    // The last task started per subject.
    QHash<QString, std::shared_ptr<Gate>> m_last;
    // Last: it goes first.
    TaskScope m_tasks;
};
