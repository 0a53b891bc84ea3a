#pragma once

// Whether the application starts when the user logs in.
class LoginItem
{
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // False when the system refused.
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;
};
