// SHA-1 straight, without the fetch of a digest and a MAC that the one-shot HMAC makes (see
// totpDigits).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "host/cold/ColdReplies.h"

#include "host/cold/ColdSites.h"
#include "host/cold/FullHostNeeded.h"
#include "host/cold/ReplyText.h"
#include "host/common/FdLoops.h"
#include "host/common/FillWindow.h"
#include "host/common/HostNames.h"
#include "host/common/HostReplies.h"
#include "host/common/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <utility>

namespace ColdHost {

namespace {

using namespace HostNames;

// Only a to z change, whatever the locale; other bytes, those of UTF-8 sequences included, pass as
// they are.
std::string uppercase(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
        [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return upper;
}

std::string base64(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact final length: four characters for each group of three bytes begun, so 4 bytes take
    // (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t word = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (n > 1) {
            word |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (n > 2) {
            word |= std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        }
        // The bytes fill `word` from the top, so a short last group has zero bits below. The
        // single byte 0x4D makes 0x4D0000: its sextets 19 and 16 give "TQ", and "==" stands for
        // the two missing bytes.
        out += kAlphabet[(word >> 18) & 63];
        out += kAlphabet[(word >> 12) & 63];
        out += n > 1 ? kAlphabet[(word >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[word & 63] : '=';
    }
    return out;
}

// BrowserRequestHandler::faviconDataURL for a normalized plain host.
std::string faviconDataUrl(const std::string& groupFolder, const std::string& host)
{
    if (groupFolder.empty() || host.empty()) {
        return {};
    }
    const std::string path = joined(groupFolder, kFaviconFolder, host, ".png");
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st
    {
    };
    // A file that cannot be opened means no icon, an empty text rather than an error. The checks
    // use the open descriptor, so they concern the very file that is read next.
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        needFullHost();
    }
    const auto bytes = FdLoops::readUpTo(file.get(), kIconByteLimit);
    // Reaching the limit already counts as too large: a read cut at kIconByteLimit cannot be told
    // from a file of just that size.
    if (!bytes || bytes->size() >= kIconByteLimit) {
        return {};
    }
    return "data:image/png;base64," + base64(*bytes);
}

// HMAC-SHA1 (RFC 2104) over OpenSSL's SHA-1 functions, which compute in place: the one-shot HMAC
// first fetches a digest and a MAC implementation, a tenth of a cold request's time.
std::array<unsigned char, SHA_DIGEST_LENGTH> hmacSha1(std::string_view key, const unsigned char (&message)[8])
{
    // SHA-1 of `first` and then `second`.
    const auto sha1 = [](const void* first, std::size_t firstLength, const void* second, std::size_t secondLength,
                          unsigned char* out) {
        SHA_CTX ctx;
        // The process ends if a digest fails, since the callers have no error path and would go on
        // to make a code from an unfilled buffer.
        if (SHA1_Init(&ctx) != 1 || SHA1_Update(&ctx, first, firstLength) != 1
            || SHA1_Update(&ctx, second, secondLength) != 1 || SHA1_Final(out, &ctx) != 1) {
            std::abort();
        }
    };
    std::array<unsigned char, SHA_CBLOCK> block {};
    // A key longer than the 64-byte block is replaced by its 20-byte digest; one of up to 64 bytes
    // is used as it is. The zeros `block` starts with fill the rest in both cases.
    if (key.size() > block.size()) {
        sha1(key.data(), key.size(), nullptr, 0, block.data());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<unsigned char, SHA_DIGEST_LENGTH> inner {};
    std::array<unsigned char, SHA_DIGEST_LENGTH> outer {};
    std::array<unsigned char, SHA_CBLOCK> padded {};
    // Each call starts again from `block`, not from the last padding, so the outer pad is not
    // mixed with the inner one.
    const auto pad = [&](unsigned char with) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            padded[i] = block[i] ^ with;
        }
    };
    pad(0x36);
    sha1(padded.data(), padded.size(), message, sizeof message, inner.data());
    pad(0x5c);
    sha1(padded.data(), padded.size(), inner.data(), inner.size(), outer.data());
    // Both buffers hold the key or the key under a known mask. OPENSSL_cleanse is used because a
    // plain memset on a dying local may be optimised away.
    OPENSSL_cleanse(padded.data(), padded.size());
    OPENSSL_cleanse(block.data(), block.size());
    return outer;
}

// totpCode's digits, without the space, for a bare base32 secret; "" when it gives no code. An
// "otpauth" address or a non-ASCII secret is the full host's, which reads them with its URL and
// case rules.
std::string totpDigits(std::string_view secretText, double unixNow)
{
    if (secretText.empty()) {
        return {};
    }
    if (secretText.starts_with("otpauth:")
        || std::any_of(secretText.begin(), secretText.end(), [](char c) { return (c & 0x80) != 0; })) {
        needFullHost();
    }
    std::string secret;
    // Five bits enter per character and a byte leaves once eight are pending. "MZ" is 12 and 25,
    // so the buffer is 12 * 32 + 25 = 409 with 10 bits pending; 409 >> 2 = 102 gives 'f' and
    // leaves 2 bits. Bits already used stay above `pending` and are masked off; fewer than eight
    // left at the end are dropped.
    std::uint64_t buffer = 0;
    int pending = 0;
    for (const char raw : secretText) {
        const char c = raw >= 'a' && raw <= 'z' ? char(raw - 'a' + 'A') : raw;
        // Padding and spaces are passed over wherever they stand, while a character outside the
        // alphabet, below, voids the whole secret.
        if (c == '=' || c == ' ') {
            continue;
        }
        std::uint64_t value = 0;
        if (c >= 'A' && c <= 'Z') {
            value = std::uint64_t(c - 'A');
        } else if (c >= '2' && c <= '7') {
            value = std::uint64_t(c - '2') + 26;
        } else {
            return {};
        }
        buffer = (buffer << 5) | value;
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            secret += char((buffer >> pending) & 0xFF);
        }
    }
    constexpr std::int64_t kPeriod = 30;
    constexpr int kDigits = 6;
    // The negated comparison also catches NaN. The upper bound keeps the cast to a signed 64-bit
    // integer below in range, as casting a larger double is undefined.
    if (secret.empty() || !(unixNow >= 0) || unixNow >= 9.2e18) {
        return {};
    }
    // The number of whole periods since 1970: second 59 gives 1 and second 60 gives 2.
    const auto counter = std::uint64_t(std::int64_t(std::trunc(unixNow)) / kPeriod);
    unsigned char message[8];
    // The counter is hashed as eight bytes, the most significant first, on any machine.
    for (int i = 0; i < 8; ++i) {
        message[7 - i] = static_cast<unsigned char>((counter >> (8 * i)) & 0xFF);
    }
    const std::array<unsigned char, SHA_DIGEST_LENGTH> mac = hmacSha1(secret, message);
    // The low four bits of the last byte choose where to read, from 0 to 15, so `offset + 3` is at
    // most 18 and stays inside the 20 bytes. Clearing the top bit leaves a 31-bit number.
    const std::size_t offset = mac.back() & 0x0F;
    const std::uint32_t value = ((std::uint32_t(mac[offset]) & 0x7F) << 24) | (std::uint32_t(mac[offset + 1]) << 16)
        | (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    std::string digits = std::to_string(value % 1'000'000);
    // Leading zeros belong to the code: 81804 becomes "081804". The min keeps the unsigned
    // subtraction from wrapping.
    digits.insert(0, std::size_t(kDigits) - std::min<std::size_t>(digits.size(), kDigits), '0');
    return digits;
}

// The host shown for an entry: its first address's, or `fallback` when it has none.
std::string entryHost(const Entry& entry, const std::string& fallback)
{
    // The first pass always leaves the function, so later addresses are never looked at. A first
    // address without a host yields "", not `fallback`.
    for (const std::string_view url : entry.urls) {
        const auto host = normalizedHost(url);
        if (!host) {
            needFullHost();
        }
        return *host;
    }
    return fallback;
}

// Keeps the icon of each host for the length of one reply, so several logins of one site read and
// encode the file once. It refers to the caller's folder text, which must outlive it.
class Icons
{
public:
    explicit Icons(const std::string& groupFolder)
        : m_groupFolder(groupFolder)
    { }
    // The returned reference holds only until the next call, which may move the stored pairs; the
    // callers use it up within the row they write. Empty results are kept too, so a missing icon
    // is not looked for again.
    const std::string& of(const std::string& host)
    {
        for (const auto& [known, url] : m_urls) {
            if (known == host) {
                return url;
            }
        }
        m_urls.emplace_back(host, faviconDataUrl(m_groupFolder, host));
        return m_urls.back().second;
    }

private:
    const std::string& m_groupFolder;
    std::vector<std::pair<std::string, std::string>> m_urls;
};

} // namespace

std::string listReply(const std::string& host, const std::vector<Entry>& matches, const Places& places,
    Settings& settings, double unixNow)
{
    // "autoSubmit" is true unless stored as a false bool.
    const auto autoSubmit = settings.number(FillWindow::kAutoSubmitKey);
    // Only a stored bool turns it off: an int 0 under the same key still submits, as does an
    // absent value.
    const bool submit
        = !(autoSubmit && autoSubmit->kind == Settings::Number::Kind::boolean && autoSubmit->integer == 0);
    Icons icons(places.groupFolder);
    return ReplyText::object([&](ReplyText& out) {
        HostReplies::writeSiteRows(out, host, matches.size(), [&](ReplyText& row, std::size_t i) {
            const Entry& entry = matches[i];
            // With an empty fallback, a login without addresses shows no host and therefore gets
            // no icon; peekReply falls back to the page's host instead.
            const std::string shown = entryHost(entry, std::string());
            HostReplies::writeLogin(row,
                {uppercase(entry.id), entry.title, entry.username, entry.password, totpDigits(entry.totp, unixNow),
                    shown, entry.owner, icons.of(shown), submit});
        });
    });
}

std::string peekReply(const std::string& host, std::vector<Entry> matches, const Places& places)
{
    // The order must be settled before peekCount limits the rows, or a login with a user name
    // could be cut in favour of one without. `matches` is taken by value because it is rearranged
    // here.
    HostReplies::sortUsernameFirst(
        matches.begin(), matches.end(), [](const Entry& entry) { return !entry.username.empty(); });
    Icons icons(places.groupFolder);
    return ReplyText::object([&](ReplyText& out) {
        HostReplies::writeSiteRows(
            out, host, HostReplies::peekCount(matches.size()), [&](ReplyText& row, std::size_t i) {
                const Entry& entry = matches[i];
                const std::string shown = entryHost(entry, host);
                // Only whether a one-time secret exists is told. The secret is not parsed, so one
                // that totpDigits would leave to the full host does not stop a peek.
                HostReplies::writePeek(row,
                    {uppercase(entry.id), entry.title, entry.username, entry.owner, !entry.totp.empty(),
                        icons.of(shown)});
            });
    });
}

} // namespace ColdHost
