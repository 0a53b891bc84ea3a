#pragma once

#include "cloud/CloudTestHooks.h"
#include "platform/cloud/CloudError.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The store of a cloud container and the one worker thread of the container's own pool that
// runs its blocking work: one thread keeps the store's connection to one thread at a time and the
// container's operations in the order they were asked. A member of its container, declared last.
template <typename Store> class CloudStoreWorker
{
public:
    // `hooks` is for tests only.
    CloudStoreWorker(std::unique_ptr<Store> store, CloudTestHooks* hooks)
        : m_store(std::move(store))
        , m_hooks(hooks)
    {
        m_pool.setMaxThreadCount(1);
    }

    ~CloudStoreWorker()
    {
        // Tasks waiting for the worker resume from the event loop, after this: they must find it gone.
        m_alive.reset();
        m_pool.waitForDone();
    }

    CloudStoreWorker(const CloudStoreWorker&) = delete;
    CloudStoreWorker& operator=(const CloudStoreWorker&) = delete;

    // The task resumes after the worker ends, maybe after the container is gone: then it ends with
    // operationCancelled (code 20) and touches nothing of the container.
    template <typename Result> QCoro::Task<Result> run(std::function<Result(Store&)> work)
    {
        const std::weak_ptr<const bool> alive = m_alive;
        auto future = QtConcurrent::run(&m_pool, [store = m_store.get(), hooks = m_hooks, work = std::move(work)] {
            Outcome<Result> outcome;
            if (hooks) {
                hooks->enterWork();
            }
            try {
                outcome.result = work(*store);
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            return outcome;
        });
        Outcome<Result> outcome = co_await future;
        if (alive.expired()) {
            throw CloudError(CloudErrorCode::operationCancelled);
        }
        if (outcome.failure) {
            std::rethrow_exception(outcome.failure);
        }
        co_return std::move(*outcome.result);
    }

private:
    // The worker's answer: a result, or the error it threw.
    template <typename Result> struct Outcome
    {
        std::optional<Result> result;
        std::exception_ptr failure;
    };

    std::unique_ptr<Store> m_store;
    CloudTestHooks* m_hooks;
    // Gone with the container; tasks that resume later see it and end.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    // Last, so that it is destroyed first: it waits for running work before the store goes.
    QThreadPool m_pool;
};
