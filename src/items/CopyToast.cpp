/*
 * Shows the label of a copy and starts a wait that hides it again. The label and the callback live
 * in a shared State, which the waits hold only weakly, so a wait does not keep it alive.
 */
#include "items/CopyToast.h"

#include "platform/Clock.h"

#include <QCoro/QCoroTask>
#include <chrono>

namespace {

// A template because State is private to CopyToast: its type is deduced from the argument and need
// not be named here.
template <typename State> QCoro::Task<> hideLater(Clock& clock, std::weak_ptr<State> weak, std::stop_token gone)
{
    auto wait = clock.sleepUnlessStopped(std::chrono::milliseconds(CopyToast::kShownMilliseconds), gone);
    if (!co_await wait) {
        co_return;
    }
    // A view that went away in the meantime is not written to.
    if (const auto state = weak.lock()) {
        // With copies at 0 s and 1 s, the first wait ends at 1.5 s and hides the second label
        // after half a second.
        state->copied.reset();
        if (state->changed) {
            state->changed();
        }
    }
}

} // namespace

CopyToast::CopyToast(Clock& clock, std::function<void()> changed)
    : m_clock(clock)
    , m_state(std::make_shared<State>(State {std::nullopt, std::move(changed)}))
{ }

CopyToast::~CopyToast()
{
    m_stop.request_stop();
}

void CopyToast::show(const QString& label)
{
    m_state->copied = label;
    if (m_state->changed) {
        m_state->changed();
    }
    [[maybe_unused]] auto task = hideLater(m_clock, std::weak_ptr<State>(m_state), m_stop.get_token());
}

QString CopyToast::text() const
{
    return m_state->copied ? *m_state->copied + QStringLiteral(" 복사됨") : QString();
}
