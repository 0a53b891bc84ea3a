#pragma once

#include "platform/desktop/KeySynth.h"

// Keys through the XTest extension. A character is typed on the key the current keymap has for
// it (with Shift where the keymap needs it); a character without a key goes through a spare
// keycode mapped to it, so any text can be typed whatever the layout.
class XTestKeySynth final : public KeySynth
{
public:
    // Opens its own connection to $DISPLAY; without one, or without XTest, nothing is typed.
    XTestKeySynth();
    ~XTestKeySynth() override;
    XTestKeySynth(const XTestKeySynth&) = delete;
    XTestKeySynth& operator=(const XTestKeySynth&) = delete;

    bool isAvailable() const;
    void pressKey(Key key, int modifiers) override;
    void typeString(const QString& text) override;

private:
    struct Display;
    Display* m_display = nullptr;
};
