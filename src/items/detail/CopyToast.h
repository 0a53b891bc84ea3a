#pragma once

#include "platform/TaskScope.h"

#include <QString>
#include <functional>
#include <optional>

class Clock;

// The "… 복사됨" notice of the item detail: every copy shows its label and clears the notice 1.5 s
// after itself, whichever label shows by then.
class CopyToast
{
public:
    static constexpr int kShownMilliseconds = 1500;

    // `changed` runs after every change of copied(); the clock must outlive the toast.
    explicit CopyToast(Clock& clock, std::function<void()> changed = {});
    CopyToast(const CopyToast&) = delete;
    CopyToast& operator=(const CopyToast&) = delete;

    void show(const QString& label);
    // The label of the last copy while the notice shows.
    const std::optional<QString>& copied() const { return m_copied; }
    // The notice's text: the label followed by " 복사됨".
    QString text() const;

private:
    void setCopied(std::optional<QString> copied);

    Clock& m_clock;
    std::optional<QString> m_copied;
    std::function<void()> m_changed;
    // The waits to clear the notice; they end at once when the toast goes.
    TaskScope m_waits;
};
