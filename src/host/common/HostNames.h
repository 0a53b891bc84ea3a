#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The names and bounds on which the browser hosts and the application meet: each is written here
// once, and the full host's classes, the relay and the cold host take it from here. Plain C++, so
// programs that link no Qt share them.
namespace HostNames {

// The app-group folder below the data home ($XDG_DATA_HOME/qltpass/<group>, mode 0700).
inline constexpr std::string_view kAppFolderName = "qltpass";
inline constexpr std::string_view kGroupName = "group.com.feldmarrow.qltpass";
// The keychain access group whose file keychain holds the sealing key of the published files.
inline constexpr std::string_view kSharedAccessGroup = "Q8T5W2KM7R.com.feldmarrow.qltpass.shared";
// The file keychain's folder below the app folder.
inline constexpr std::string_view kKeychainFolderName = "keychain";

// Files in the group folder.
inline constexpr std::string_view kEntriesFileName = "autofill.bin";
inline constexpr std::string_view kSettingsFileName = "shared-defaults.sqlite";
inline constexpr std::string_view kMainProcessLockName = "main-process.lock";
inline constexpr std::string_view kSocketFileName = "browser-host.socket";
// The site icons, "<host>.png", below the group folder.
inline constexpr std::string_view kFaviconFolder = "/Library/Caches/favicons/";

// The sealing key's account in the shared access group.
inline constexpr std::string_view kKeyAccount = "autofill-key";
// A keychain item above this is never read.
inline constexpr std::int64_t kMaxKeyItemSize = 1 << 20;
// The sealed box: nonce, ciphertext, tag.
inline constexpr std::size_t kGcmNonceLength = 12;
inline constexpr std::size_t kGcmTagLength = 16;

// How long a reader of the shared settings waits for a writer's lock.
inline constexpr int kSettingsBusyTimeoutMs = 10000;

// A request body above this is never read: nothing a browser sends comes near it, and a forged
// length must not make a host allocate gigabytes.
inline constexpr std::uint32_t kMaxRequestLength = 64u * 1024 * 1024;
// Chromium drops the connection on a host reply larger than this; replies are cut to fit.
inline constexpr std::size_t kMaxReplyLength = 1024 * 1024;
// An icon travels inline only below this many bytes.
inline constexpr std::size_t kIconByteLimit = 30000;
// Rows of a "peek" reply.
inline constexpr std::size_t kPeekLimit = 6;

// 2001-01-01 in seconds since 1970: the application's clock counts from there.
inline constexpr double kUnixOffset = 978307200.0;

} // namespace HostNames
