#pragma once

#include <QString>

// Synthetic key presses into whatever window has the focus. Both calls block while they type.
class KeySynth
{
public:
    enum class Key
    {
        a,
        returnKey,
        tab,
    };
    enum Modifier
    {
        none = 0,
        command = 1, // the platform's shortcut key: Ctrl here
        shift = 2,
    };

    virtual ~KeySynth() = default;

    virtual void pressKey(Key key, int modifiers) = 0;
    // Every character, whatever the keyboard layout holds.
    virtual void typeString(const QString& text) = 0;
};
