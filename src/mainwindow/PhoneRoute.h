#pragma once

#include "shared/JsonCoding.h"
#include "shared/items/Item.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

// A route of a navigation stack that the window keeps in its navigation memory and restores
// unchanged; nothing here interprets it.
class PhoneRoute
{
public:
    struct Trash
    {
        friend bool operator==(const Trash&, const Trash&) = default;
    };
    struct Check
    {
        QString name;
        friend bool operator==(const Check&, const Check&) = default;
    };
    // Alternatives in the order of the cases: vault key, kind, check, trash, item.
    using Value = std::variant<QString, ItemKind, Check, Trash, QUuid>;

    static PhoneRoute vault(const QString& key) { return PhoneRoute(Value(std::in_place_index<0>, key)); }
    static PhoneRoute kind(ItemKind kind) { return PhoneRoute(Value(std::in_place_index<1>, kind)); }
    static PhoneRoute check(const QString& name) { return PhoneRoute(Value(std::in_place_index<2>, Check {name})); }
    static PhoneRoute trash() { return PhoneRoute(Value(std::in_place_index<3>, Trash {})); }
    static PhoneRoute item(const QUuid& id) { return PhoneRoute(Value(std::in_place_index<4>, id)); }

    const Value& value() const { return m_value; }
    // vault 0, kind 1, check 2, trash 3, item 4.
    int caseNumber() const { return int(m_value.index()); }

    // {"vault":{"_0":"p|…"}}, {"trash":{}} …
    Json::Value toJson() const;
    // Exactly one recognised case name; a payload case needs "_0" of the right type.
    static std::optional<PhoneRoute> fromJson(const Json::Value& json);

    friend bool operator==(const PhoneRoute&, const PhoneRoute&) = default;

private:
    explicit PhoneRoute(Value value)
        : m_value(std::move(value))
    { }

    Value m_value;
};

size_t qHash(const PhoneRoute& route, size_t seed = 0);
