#pragma once

// The item JSON read from a parsed simdjson document: for the same document, the same values the
// tree decoders (Item::fromJson and its parts) give.
#include "shared/items/Item.h"

#include <optional>
#include <simdjson.h>
#include <string_view>

namespace ItemDom {

// Nesting deeper than this is refused by every reader of outside JSON.
inline constexpr size_t kMaxDepth = 512;

// A parser whose documents may nest at most kMaxDepth deep.
simdjson::dom::parser makeParser();
// Parses `bytes`, whose capacity must hold SIMDJSON_PADDING more bytes (else they are copied once).
simdjson::simdjson_result<simdjson::dom::element> parse(simdjson::dom::parser& parser, const QByteArray& bytes);

// The last member named `key`, as a tree lookup finds it; nothing when absent or not an object.
std::optional<simdjson::dom::element> member(simdjson::dom::element object, std::string_view key);
std::optional<QString> string(simdjson::dom::element object, std::string_view key);
std::optional<bool> boolean(simdjson::dom::element object, std::string_view key);
std::optional<QUuid> uuid(simdjson::dom::element object, std::string_view key);

// As Passkey::fromJson.
std::optional<Passkey> passkey(simdjson::dom::element value);

std::optional<Item> item(simdjson::dom::element value);

} // namespace ItemDom
