#pragma once

#include "platform/desktop/DesktopApp.h"

#include <optional>

// The windowing session: which application is in front, and bringing one forward.
class DesktopSession
{
public:
    virtual ~DesktopSession() = default;

    // None when nothing has the focus or the session cannot be asked.
    virtual std::optional<DesktopApp> frontApplication() const = 0;
    virtual void activate(const DesktopApp& app) = 0;
};
