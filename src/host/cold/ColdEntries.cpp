#include "host/cold/ColdEntries.h"

#include "host/cold/FullHostNeeded.h"
#include "host/cold/SealedFile.h"
#include "host/common/EntryKeys.h"
#include "host/common/FdLoops.h"
#include "host/common/UniqueFd.h"
#include "shared/PlainHost.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

namespace ColdHost {

namespace {

bool isUuidText(std::string_view text)
{
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? text[i] != '-' : !PlainHost::isHexDigit(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool openEntriesFile(const Places& places, std::string& box)
{
    const std::string path = joined(places.groupFolder, "/", HostNames::kEntriesFileName);
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return false;
        }
        needFullHost(); // the full host's own look decides what it cannot open
    }
    struct stat st
    {
    };
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        needFullHost();
    }
    // Straight into the buffer the text is decoded in; a file that grew since is read to its end
    // all the same, as the full host reads it.
    box.resize(std::size_t(st.st_size));
    const FdLoops::ReadCount got = FdLoops::readFully(file.get(), box.data(), box.size());
    if (got.failed) {
        return false;
    }
    box.resize(got.bytes);
    auto rest = FdLoops::readUpTo(file.get(), std::size_t(-1) / 2);
    if (!rest) {
        return false;
    }
    box += *rest;
    const auto key = sealingKey(places.keychainFolder);
    // Nothing in the system's OpenSSL configuration bears on opening our own box, and neither do
    // the names of every other cipher and digest, which the first fetch would otherwise list: in a
    // process started per message, reading those costs about as much as the rest of the request.
    // A no-op where OpenSSL is already in use (the tests).
    // Nor is there anything for OpenSSL to free at the exit that the system does not take back.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS
            | OPENSSL_INIT_NO_ATEXIT,
        nullptr);
    return key && openInPlace(*key, box);
}

bool readEntry(JsonReader& json, Entry& entry)
{
    constexpr std::size_t kEntryDepth = 2; // in the array, in the document
    if (json.peek() != '{') {
        json.skip(kEntryDepth);
        return false;
    }
    using namespace EntryKeys;
    // Where each text goes; none for the two arrays.
    const std::array<std::string_view*, kCount> texts
        = {&entry.id, &entry.title, &entry.username, &entry.password, &entry.totp, nullptr, &entry.owner, nullptr};
    std::array<bool, kCount> readable {}; // found, and of the right type
    std::size_t passkeys = 0;
    std::size_t next = 0;
    json.object([&](std::string_view key) {
        const std::size_t index = EntryKeys::find(key, next);
        next = index + 1;
        const char kind = json.peek();
        if (index == kCount || (texts[index] != nullptr ? kind != '"' : kind != '[')) {
            json.skip(kEntryDepth + 1);
            if (index < kCount) {
                readable[index] = false;
            }
            return;
        }
        readable[index] = true;
        if (texts[index] != nullptr) {
            *texts[index] = json.string();
        } else if (index == kUrls) {
            entry.urls.clear();
            json.array([&] {
                if (json.peek() == '"') {
                    entry.urls.push_back(json.string());
                } else {
                    json.skip(kEntryDepth + 2);
                    readable[kUrls] = false;
                }
            });
        } else {
            passkeys = 0;
            json.array([&] {
                json.skip(kEntryDepth + 2);
                ++passkeys;
            });
        }
    });
    if (!std::all_of(readable.begin(), readable.end(), [](bool r) { return r; }) || !isUuidText(entry.id)) {
        return false;
    }
    if (passkeys != 0) {
        needFullHost();
    }
    return true;
}

} // namespace ColdHost
