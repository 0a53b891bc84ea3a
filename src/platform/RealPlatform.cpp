/*
 * Builds the device-owner check before the layers, which keep a reference to it, and so destroys
 * it after them.
 */
#include "platform/RealPlatform.h"

RealPlatform::RealPlatform(PasswordPrompt& prompt)
    : m_deviceOwnerAuth(prompt)
    , m_layers(m_deviceOwnerAuth)
{ }
