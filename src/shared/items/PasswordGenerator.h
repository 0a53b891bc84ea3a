#pragma once

#include "shared/items/GeneratorSettings.h"

#include <QString>

// A fresh password or passphrase for `settings`; every draw is uniform over its choices and comes
// from the system's secure generator.
QString generatePassword(const GeneratorSettings& settings);

// 0 (empty) to 4 (strong) from length, character classes and well-known weak patterns.
int passwordStrength(const QString& password);
