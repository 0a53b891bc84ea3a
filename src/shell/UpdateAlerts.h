#pragma once

#include "link/update/UpdatePrompts.h"

// The updater's alerts as modal message boxes, brought to the front.
class UpdateAlerts final : public UpdatePrompts
{
public:
    bool offerUpdate() override;
    void downloadFailed(const QString& detail) override;
    void installFailed(const QString& detail) override;
};
