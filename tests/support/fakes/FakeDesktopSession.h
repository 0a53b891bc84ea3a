#pragma once

#include "platform/desktop/DesktopSession.h"

#include <QList>

// The application in front is whatever the test says; activating one brings it forward unless
// the test holds it back.
class FakeDesktopSession final : public DesktopSession
{
public:
    std::optional<DesktopApp> frontApplication() const override
    {
        ++asked;
        return front;
    }
    void activate(const DesktopApp& app) override
    {
        activated.append(app);
        if (comesForward) {
            front = app;
        }
    }

    std::optional<DesktopApp> front;
    bool comesForward = true;
    QList<DesktopApp> activated;
    mutable int asked = 0;
};
