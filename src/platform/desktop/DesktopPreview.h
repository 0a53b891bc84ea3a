#pragma once

#include "platform/desktop/Preview.h"

// The desktop's own viewer for the file's type (xdg-open and its kin, through Qt).
class DesktopPreview final : public Preview
{
public:
    // Only local files: a viewer is never pointed at an address on the network.
    bool show(const QUrl& file) override;
};
