#pragma once

#include "platform/desktop/AxTree.h"

// What a discovery found in another application's windows; any of the three may be missing.
struct LoginFields
{
    AxElement user;
    AxElement password;
    AxElement button;
};
