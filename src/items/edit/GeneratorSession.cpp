/*
 * Keeps generator settings, their stored copy and the displayed password in step. Each setter
 * edits a copy of the settings and passes it to settingsChanged(), which stores it and generates
 * again only if something differs. regenerate() replaces the password and leaves the settings
 * alone.
 */
#include "items/edit/GeneratorSession.h"

#include "shared/items/PasswordGenerator.h"

#include <algorithm>

GeneratorSession::GeneratorSession(SettingsStore& standardDefaults, Generate generate)
    : m_store(standardDefaults)
    , m_generate(generate ? std::move(generate) : Generate(&generatePassword))
    , m_settings(GeneratorSettings::load(standardDefaults))
    , m_value(m_generate(m_settings))
{ }

QString GeneratorSession::lengthTitle() const
{
    return QStringLiteral("길이 %1").arg(m_settings.length);
}

void GeneratorSession::stepUp()
{
    if (!canStepUp()) {
        return;
    }
    GeneratorSettings next = m_settings;
    // A stored length below the stepper's range steps into it.
    next.length = std::clamp(next.length + 1, kStepperMinimum, kStepperMaximum);
    settingsChanged(next);
}

void GeneratorSession::stepDown()
{
    if (!canStepDown()) {
        return;
    }
    GeneratorSettings next = m_settings;
    // A length above the range drops straight into it: 70 becomes 69 and is clamped to 64.
    next.length = std::clamp(next.length - 1, kStepperMinimum, kStepperMaximum);
    settingsChanged(next);
}

void GeneratorSession::setDigits(bool on)
{
    GeneratorSettings next = m_settings;
    next.digits = on;
    settingsChanged(next);
}

void GeneratorSession::setSymbols(bool on)
{
    GeneratorSettings next = m_settings;
    next.symbols = on;
    settingsChanged(next);
}

void GeneratorSession::setWords(bool on)
{
    GeneratorSettings next = m_settings;
    next.words = on;
    settingsChanged(next);
}

void GeneratorSession::regenerate()
{
    m_value = m_generate(m_settings);
}

void GeneratorSession::settingsChanged(const GeneratorSettings& settings)
{
    // Setting a value that already holds neither writes to the store nor replaces the password on
    // screen.
    if (settings == m_settings) {
        return;
    }
    m_settings = settings;
    m_settings.save(m_store);
    m_value = m_generate(m_settings);
}
