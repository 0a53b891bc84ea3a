#pragma once

#include <optional>
#include <string>
#include <string_view>

// The browser host's answers to the requests a page sends most, "list" and "peek", from the
// published files alone: the sealed "autofill.bin", its key in the file keychain, the shared
// settings suite and the site icons. Plain C++ over OpenSSL, SQLite and simdjson, so a host started
// for one message loads no Qt. Every reply is byte for byte the full host's (BrowserRequestHandler's);
// whatever this path does not know to answer so (another request, a locked fill window, an address
// or a secret only a full URL reader reads, a passkey, a reply to be cut to size, a first run whose
// settings need writing) it leaves to the full host.
namespace ColdHost {

struct Places
{
    std::string groupFolder; // the app-group folder, as GroupFolder gives it
    std::string keychainFolder; // the shared access group's folder, as FileKeychain gives it
};

// This user's folders from HOME and XDG_DATA_HOME, read as the full host reads them; nothing when
// HOME is unusable or a value is not in the clean form the full host would make of it.
std::optional<Places> placesFromEnvironment();

// The system clock in seconds since 1970, rounded as the application's clock rounds it.
double systemNow();

// The reply body to one request body, or nothing when the full host must answer it. `unixNow`
// dates one-time codes and the fill window.
std::optional<std::string> answer(std::string_view request, const Places& places, double unixNow);

} // namespace ColdHost
