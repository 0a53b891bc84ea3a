#pragma once

#include "shared/items/GeneratorSettings.h"

#include <QString>
#include <functional>

class SettingsStore;

// The password generator popover's state: the settings as stored on this machine and the password
// shown. Every change of the settings is stored at once and shows a new password.
class GeneratorSession
{
public:
    static constexpr int kStepperMinimum = 8;
    static constexpr int kStepperMaximum = 64;

    using Generate = std::function<QString(const GeneratorSettings&)>;

    // Loads the stored settings and makes a first password; stores nothing.
    explicit GeneratorSession(SettingsStore& standardDefaults, Generate generate = {});

    const GeneratorSettings& settings() const { return m_settings; }
    const QString& value() const { return m_value; }
    QString lengthTitle() const;
    bool canStepUp() const { return m_settings.length < kStepperMaximum; }
    bool canStepDown() const { return m_settings.length > kStepperMinimum; }

    void stepUp();
    void stepDown();
    void setDigits(bool on);
    void setSymbols(bool on);
    void setWords(bool on);
    void regenerate();

    // "사용": the password shown now.
    QString use() const { return m_value; }

private:
    void settingsChanged(const GeneratorSettings& settings);

    SettingsStore& m_store;
    Generate m_generate;
    GeneratorSettings m_settings;
    QString m_value;
};
