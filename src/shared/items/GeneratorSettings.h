#pragma once

#include "shared/JsonCoding.h"

#include <optional>

class SettingsStore;

// The generator popover's last choices, kept in the standard defaults under "generator".
struct GeneratorSettings
{
    static constexpr int kMinimumLength = 8;
    static constexpr int kMaximumLength = 1024;

    int length = 20; // characters, or the word count's source in words mode
    bool digits = true;
    bool symbols = true; // in words mode: join the words with "-"
    bool words = false;

    friend bool operator==(const GeneratorSettings&, const GeneratorSettings&) = default;

    Json::Value toJson() const;
    // Strict: all four keys with their types, else nothing.
    static std::optional<GeneratorSettings> fromJson(const Json::Value& value);

    // The stored settings with the length held to 8...1024, or the defaults when none can be read.
    static GeneratorSettings load(const SettingsStore& store);
    void save(SettingsStore& store) const;
};
