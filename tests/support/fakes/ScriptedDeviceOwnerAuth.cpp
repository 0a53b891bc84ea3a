/*
 * Each evaluate() call logs a prompt, suspends, then settles its outcome on resuming. Settings
 * changed while a prompt is open therefore still decide how it ends.
 */
#include "support/fakes/ScriptedDeviceOwnerAuth.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <stdexcept>

ScriptedDeviceOwnerAuth::ScriptedDeviceOwnerAuth(Result answer)
    : m_answer(answer)
{ }

void ScriptedDeviceOwnerAuth::queueAnswers(std::initializer_list<Result> answers)
{
    m_queued.insert(m_queued.end(), answers.begin(), answers.end());
}

void ScriptedDeviceOwnerAuth::release()
{
    // Cleared before the signal, so a prompt begun by a resumed caller does not wait for another
    // release.
    m_held = false;
    emit released();
}

QCoro::Task<DeviceOwnerAuth::Result> ScriptedDeviceOwnerAuth::evaluate(QString reason)
{
    if (!m_available) {
        co_return Result::failure;
    }
    ++m_prompts;
    ++m_open;
    m_reasons.append(reason);
    // Awaited tasks are named locals: g++ 12 mishandles temporaries inside co_await.
    if (m_held) {
        auto released = qCoro(this, &ScriptedDeviceOwnerAuth::released);
        co_await released;
    } else {
        auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await turn;
    }
    // Lowered before the throw, so a failing prompt does not stay counted as open.
    --m_open;
    // Throwing comes before the queue is touched, so the queued answer is kept for a later prompt.
    if (m_throws) {
        throw std::runtime_error("the prompt failed");
    }
    Result result = m_answer;
    if (!m_queued.empty()) {
        result = m_queued.front();
        m_queued.pop_front();
    }
    co_return result;
}
