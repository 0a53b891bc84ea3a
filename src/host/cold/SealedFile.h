#pragma once

#include <optional>
#include <string>

namespace ColdHost {

// FileKeychain::find of the sealing key in the shared access group's folder: nothing stands for
// every outcome the full host reads as "no key". A folder or file with group or other bits it would
// take away first: the full host's.
std::optional<std::string> sealingKey(const std::string& keychainFolder);

// Crypto::openGcmInPlace: afterwards the text lies from HostNames::kGcmNonceLength on, without the
// tag. False when the key or the box is refused.
bool openInPlace(const std::string& key, std::string& box);

} // namespace ColdHost
