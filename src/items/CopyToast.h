#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class Clock;

// The "… 복사됨" notice of the item detail: every copy shows its label and clears the notice 1.5 s
// after itself, whichever label shows by then.
class CopyToast
{
public:
    static constexpr int kShownMilliseconds = 1500;

    // `changed` runs after every change of copied(); the clock must outlive the toast.
    explicit CopyToast(Clock& clock, std::function<void()> changed = {});
    ~CopyToast();
    CopyToast(const CopyToast&) = delete;
    CopyToast& operator=(const CopyToast&) = delete;

    void show(const QString& label);
    // The label of the last copy while the notice shows.
    const std::optional<QString>& copied() const { return m_state->copied; }
    // The notice's text: the label followed by " 복사됨".
    QString text() const;

private:
    struct State
    {
        std::optional<QString> copied;
        std::function<void()> changed;
    };
    Clock& m_clock;
    std::shared_ptr<State> m_state;
    // Requested when the toast goes: the waits to clear it end at once.
    std::stop_source m_stop;
};
