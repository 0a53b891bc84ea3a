#pragma once

#include "platform/secrets/DeviceOwnerAuth.h"

#include <QObject>
#include <QStringList>
#include <deque>

// Device-owner authentication that answers from a script and counts its prompts. A prompt stays
// open for one turn of the event loop (so concurrent callers really overlap), or until release()
// while held.
class ScriptedDeviceOwnerAuth final : public QObject, public DeviceOwnerAuth
{
    Q_OBJECT

public:
    explicit ScriptedDeviceOwnerAuth(Result answer = Result::success);

    // The answer of every prompt once the queued answers are used up.
    void setAnswer(Result answer) { m_answer = answer; }
    // Answers for the next prompts, in order.
    void queueAnswers(std::initializer_list<Result> answers);
    // canEvaluate(); while false, evaluate() fails at once without a prompt.
    void setAvailable(bool available) { m_available = available; }
    // While set, a prompt throws std::runtime_error at its end instead of answering (an error of
    // the real prompt: its window, PAM or the prompt process).
    void setThrows(bool throws) { m_throws = throws; }
    // While held, open prompts wait for release().
    void hold() { m_held = true; }
    void release();

    int prompts() const { return m_prompts; }
    int openPrompts() const { return m_open; }
    const QStringList& reasons() const { return m_reasons; }

    bool canEvaluate() const override { return m_available; }
    QCoro::Task<Result> evaluate(QString reason) override;

signals:
    void released();

private:
    Result m_answer;
    std::deque<Result> m_queued;
    bool m_available = true;
    bool m_held = false;
    bool m_throws = false;
    int m_prompts = 0;
    int m_open = 0;
    QStringList m_reasons;
};
