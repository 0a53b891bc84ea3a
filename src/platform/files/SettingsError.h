#pragma once

#include "platform/QltError.h"

#include <QString>
#include <exception>
#include <string>

// Why a settings store could not do what it was asked.
enum class SettingsError
{
    cannotOpen, // the file cannot be opened or made
    cannotWrite, // a write or an update failed; nothing was changed
    unsupportedValue, // the value is not one of the stored types
};

QString userMessage(SettingsError error);

class SettingsException : public QltError
{
public:
    explicit SettingsException(SettingsError error);
    SettingsError error() const { return m_error; }

private:
    SettingsError m_error;
};
