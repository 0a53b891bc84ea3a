#pragma once

#include <functional>

// The global Alt+Space key.
class HotKey
{
public:
    virtual ~HotKey() = default;

    // False when the key could not be taken (another program holds it); `pressed` runs on the main
    // thread at every press.
    virtual bool registerHotKey(std::function<void()> pressed) = 0;
};
