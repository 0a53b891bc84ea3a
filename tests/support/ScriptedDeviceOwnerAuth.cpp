/*
 * Answers owner prompts from a script: evaluate() counts the prompt, waits for release() or one
 * turn of the event loop, then takes the next queued answer, or the standing one once the queue is
 * empty. An unavailable device fails before anything is counted.
 */
#include "support/ScriptedDeviceOwnerAuth.h"

#include <QCoroSignal>
#include <QCoroTimer>

ScriptedDeviceOwnerAuth::ScriptedDeviceOwnerAuth(Result answer)
    : m_answer(answer)
{ }

void ScriptedDeviceOwnerAuth::queueAnswers(std::initializer_list<Result> answers)
{
    m_queued.insert(m_queued.end(), answers.begin(), answers.end());
}

void ScriptedDeviceOwnerAuth::release()
{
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
    if (m_held) {
        co_await qCoro(this, &ScriptedDeviceOwnerAuth::released);
    } else {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    --m_open;
    // Chosen after the wait, so answers queued while a prompt is held still apply to it.
    Result result = m_answer;
    if (!m_queued.empty()) {
        result = m_queued.front();
        m_queued.pop_front();
    }
    co_return result;
}
