/*
 * Stores the generator's choices as one JSON text under a single settings key and reads them back.
 * load() passes the stored bytes through the parser and fromJson(), and a failure at any step
 * gives the full set of defaults, never a mix of stored and default values.
 */
#include "shared/items/GeneratorSettings.h"

#include "platform/files/SettingsStore.h"

#include <algorithm>

namespace {
const QString kKey = QStringLiteral("generator");
}

Json::Value GeneratorSettings::toJson() const
{
    Json::Value v = Json::Value::object();
    v["length"] = length;
    v["digits"] = digits;
    v["symbols"] = symbols;
    v["words"] = words;
    return v;
}

std::optional<GeneratorSettings> GeneratorSettings::fromJson(const Json::Value& value)
{
    const auto length = Json::integer(value, "length");
    const auto digits = Json::boolean(value, "digits");
    const auto symbols = Json::boolean(value, "symbols");
    const auto words = Json::boolean(value, "words");
    if (!length || !digits || !symbols || !words) {
        return std::nullopt;
    }
    // A stored length outside what the generator offers (edited by hand, or damaged) would make
    // huge or useless passwords; hold it to the sane range.
    const auto clamped = std::clamp<qint64>(*length, kMinimumLength, kMaximumLength);
    // The clamp runs on 64 bits before the narrowing to int, so 5000000000 becomes 1024 and does
    // not wrap.
    return GeneratorSettings {int(clamped), *digits, *symbols, *words};
}

GeneratorSettings GeneratorSettings::load(const SettingsStore& store)
{
    const auto stored = store.value(kKey);
    // save() writes a byte array; a value of another type is not converted but treated as absent.
    if (!stored || stored->typeId() != QMetaType::QByteArray) {
        return {};
    }
    const auto json = Json::parse(stored->toByteArray());
    if (!json) {
        return {};
    }
    return fromJson(*json).value_or(GeneratorSettings {});
}

void GeneratorSettings::save(SettingsStore& store) const
{
    store.setValue(kKey, Json::dump(toJson()));
}
