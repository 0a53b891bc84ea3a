#pragma once

#include "platform/desktop/Pasteboard.h"

// Where no clipboard can be reached (no display): a fill still completes; only the code copy is lost.
class NoPasteboard final : public Pasteboard
{
public:
    void setSecretText(const QString&) override { }
    void clearContents() override { }
    qint64 changeCount() const override { return 0; }
    bool ownsContents() const override { return false; }
};
