#pragma once

#include <QByteArray>
#include <optional>

class Keychain;

// The key that seals the cache and the outbox, from the private keychain, made when the keychain
// has none; nothing when no usable key can be had.
std::optional<QByteArray> cacheKey(Keychain& keychain);
