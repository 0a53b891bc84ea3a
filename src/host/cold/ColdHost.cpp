// SHA-1 straight, without the fetch of a digest and a MAC that the one-shot HMAC makes (see
// totpDigits), and AES-GCM through a copy of the built-in cipher (see openInPlace).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "host/cold/ColdHost.h"

#include "host/common/EntryKeys.h"
#include "host/common/FdLoops.h"
#include "host/common/FillWindow.h"
#include "host/common/GcmCipher.h"
#include "host/common/HostNames.h"
#include "host/common/HostReplies.h"
#include "host/common/UniqueFd.h"
#include "shared/PlainHost.h"
#include "shared/PlainUtf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ColdHost {

namespace {

using namespace HostNames;

// The parts one after the other: a path of names.
template <typename... Parts> std::string joined(const Parts&... parts)
{
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}
// Requests and the published file nest a few levels; anything deeper is the full host's to read
// (within its own bounds) or refuse.
constexpr std::size_t kJsonDepth = 32;

// Why the full host must answer: thrown anywhere below, caught once in answer().
struct FullHostNeeded
{
};

[[noreturn]] void needFullHost()
{
    throw FullHostNeeded {};
}

// --- places ---

// An absolute value of the variable in the form QDir::cleanPath leaves as it is; "" when unset,
// empty or relative (the XDG rules ignore those).
std::string absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    const std::string_view path(value);
    if (path.size() > 1 && path.back() == '/') {
        needFullHost();
    }
    for (const std::string_view odd : {"//", "/./", "/../"}) {
        if (path.find(odd) != std::string_view::npos) {
            needFullHost();
        }
    }
    if (path.ends_with("/.") || path.ends_with("/..")) {
        needFullHost();
    }
    return std::string(path);
}

// --- settings, read as SqliteSettingsStore and SettingsStore read them ---

class Settings
{
public:
    explicit Settings(const std::string& path)
    {
        // The full host makes a missing file and switches it to WAL: its first run, not ours.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, "SELECT type, value FROM settings WHERE key = ?1", -1, &m_read, nullptr)
                != SQLITE_OK) {
            close();
            needFullHost();
        }
        sqlite3_busy_timeout(m_db, kSettingsBusyTimeoutMs);
    }
    ~Settings() { close(); }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // A stored number as the three number readers take it; nothing when absent or not a number
    // the store would read back.
    struct Number
    {
        enum class Kind
        {
            boolean,
            integer,
            real
        } kind;
        std::int64_t integer = 0;
        double real = 0;
    };

    std::optional<Number> number(std::string_view key)
    {
        sqlite3_reset(m_read);
        if (sqlite3_bind_text(m_read, 1, key.data(), int(key.size()), SQLITE_STATIC) != SQLITE_OK) {
            needFullHost();
        }
        const int step = sqlite3_step(m_read);
        if (step == SQLITE_DONE) {
            return std::nullopt;
        }
        if (step != SQLITE_ROW) {
            needFullHost(); // the store would answer with its defaults: the full host decides
        }
        const auto* typeText = reinterpret_cast<const char*>(sqlite3_column_text(m_read, 0));
        const std::string_view type(typeText ? typeText : "", std::size_t(sqlite3_column_bytes(m_read, 0)));
        const int storage = sqlite3_column_type(m_read, 1);
        if (type == "bool" && storage == SQLITE_INTEGER) {
            return Number {Number::Kind::boolean, sqlite3_column_int64(m_read, 1) != 0 ? 1 : 0, 0};
        }
        if (type == "int" && storage == SQLITE_INTEGER) {
            return Number {Number::Kind::integer, sqlite3_column_int64(m_read, 1), 0};
        }
        if (type == "double" && (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER)) {
            return Number {Number::Kind::real, 0, sqlite3_column_double(m_read, 1)};
        }
        // Texts and the rest read as the zero value (or, unreadable, as absent): neither is a
        // number, and none of the keys read here is stored so by the application.
        if (type == "string" || type == "data" || type == "list" || type == "map") {
            needFullHost();
        }
        return std::nullopt;
    }

    bool boolValue(std::string_view key)
    {
        const auto v = number(key);
        if (!v) {
            return false;
        }
        switch (v->kind) {
        case Number::Kind::boolean:
        case Number::Kind::integer:
            return v->integer != 0;
        case Number::Kind::real:
            return v->real != 0.0;
        }
        return false;
    }

    std::int64_t intValue(std::string_view key, std::int64_t fallback)
    {
        const auto v = number(key);
        if (!v) {
            return fallback;
        }
        if (v->kind != Number::Kind::real) {
            return v->integer;
        }
        const double d = v->real;
        if (!std::isfinite(d)) {
            return 0;
        }
        if (d >= 9.2233720368547758e18) {
            return std::numeric_limits<std::int64_t>::max();
        }
        if (d <= -9.2233720368547758e18) {
            return std::numeric_limits<std::int64_t>::min();
        }
        return std::int64_t(d);
    }

    double doubleValue(std::string_view key)
    {
        const auto v = number(key);
        if (!v) {
            return 0.0;
        }
        return v->kind == Number::Kind::real ? v->real : double(v->integer);
    }

private:
    void close()
    {
        sqlite3_finalize(m_read);
        m_read = nullptr;
        sqlite3_close(m_db);
        m_db = nullptr;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_read = nullptr;
};

bool isMainProcessLockHeld(const std::string& groupFolder)
{
    const std::string path = joined(groupFolder, "/", kMainProcessLockName);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// SharedDefaults::isUnlockedForFill.
bool isUnlockedForFill(Settings& settings, const std::string& groupFolder, double now)
{
    if (settings.boolValue(FillWindow::kMainUnlockedKey) && isMainProcessLockHeld(groupFolder)) {
        return true;
    }
    return FillWindow::isOpen(settings.doubleValue(FillWindow::kLastUnlockKey),
        settings.intValue(FillWindow::kAutoLockMinutesKey, FillWindow::kAutoLockOff), now);
}

// --- files ---

// FileKeychain::find of the sealing key: nothing stands for every outcome the full host reads as
// "no key". A folder or file with group or other bits it would take away first: the full host's.
std::optional<std::string> sealingKey(const std::string& keychainFolder)
{
    const UniqueFd folder(::open(keychainFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st
    {
    };
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0) {
        needFullHost();
    }
    const UniqueFd file(::openat(folder.get(), kKeyAccount.data(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxKeyItemSize
        || st.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0) {
        needFullHost();
    }
    auto key = FdLoops::readUpTo(file.get(), std::size_t(kMaxKeyItemSize) + 1);
    if (!key || key->size() > std::size_t(kMaxKeyItemSize)) {
        return std::nullopt;
    }
    return key;
}

// Crypto::openGcmInPlace: afterwards the text lies from kGcmNonceLength on.
bool openInPlace(const std::string& key, std::string& box)
{
    const EVP_CIPHER* builtIn = GcmCipher::forKeyLength(key.size());
    if (!builtIn || box.size() < kGcmNonceLength + kGcmTagLength
        || box.size() - kGcmNonceLength - kGcmTagLength > std::size_t(std::numeric_limits<int>::max())) {
        return false;
    }
    // A copy of the built-in cipher is run by its own code, AES-NI included, without the provider
    // fetch, which first builds the table of every algorithm the default provider has: in a process
    // started per message, most of what libcrypto costs. Where a copy cannot be made, the fetch.
    EVP_CIPHER* const copy = EVP_CIPHER_meth_dup(builtIn);
    const EVP_CIPHER* const cipher = copy != nullptr ? copy : builtIn;
    const std::size_t textLength = box.size() - kGcmNonceLength - kGcmTagLength;
    auto* start = reinterpret_cast<unsigned char*>(box.data());
    unsigned char* text = start + kGcmNonceLength;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    int finalLength = 0;
    const bool opened = ctx
        && EVP_DecryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), start) == 1
        && EVP_DecryptUpdate(ctx, text, &length, text, int(textLength)) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kGcmTagLength), text + textLength) == 1
        && EVP_DecryptFinal_ex(ctx, text + length, &finalLength) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_meth_free(copy);
    return opened;
}

// --- JSON, read in place ---

// A strict reader of the JSON this path meets: the extensions' requests and the published file
// (JsonWriter's). It takes a subset of what the full host's readers take, and reads it as they do;
// anything else (bad syntax, numbers other than short integers, escaped surrogates, deep nesting)
// it leaves to the full host. Strings are decoded over the text they are read from.
class JsonReader
{
public:
    JsonReader(char* begin, char* end)
        : m_p(begin)
        , m_end(end)
    { }

    // The next token's first character.
    char peek()
    {
        // Written text has no space between tokens.
        if (m_p != m_end && static_cast<unsigned char>(*m_p) > ' ') {
            return *m_p;
        }
        skipSpace();
        if (m_p == m_end) {
            needFullHost();
        }
        return *m_p;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    std::string_view string()
    {
        if (peek() != '"') {
            needFullHost();
        }
        char* const start = ++m_p;
        m_p = plainRun(start, m_end);
        // Most strings are plain ASCII: read where they lie.
        if (m_p != m_end && *m_p == '"') {
            return {start, std::size_t(m_p++ - start)};
        }
        return decodedString(start);
    }

    // The rest of a string that has escapes or more than ASCII, from m_p on: decoded over itself.
    [[gnu::noinline]] std::string_view decodedString(char* start)
    {
        char* out = m_p;
        for (;;) {
            char* const run = m_p;
            m_p = plainRun(m_p, m_end);
            if (out != run) {
                std::memmove(out, run, std::size_t(m_p - run));
            }
            out += m_p - run;
            if (m_p == m_end) {
                needFullHost();
            }
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return {start, std::size_t(out - start)};
            }
            if (c == '\\') {
                out = escape(out);
            } else if (c < 0x20) {
                needFullHost();
            } else {
                const std::size_t length = PlainUtf8::sequenceLength(m_p, m_end);
                if (length == 0) {
                    needFullHost();
                }
                if (out != m_p) {
                    std::memmove(out, m_p, length);
                }
                out += length;
                m_p += length;
            }
        }
    }

    // Reads an object; `member(key)` reads or skips each value.
    template <typename Member> void object(Member member)
    {
        expect('{');
        if (peek() == '}') {
            ++m_p;
            return;
        }
        for (;;) {
            const std::string_view key = string();
            expect(':');
            member(key);
            if (closes('}')) {
                return;
            }
        }
    }

    // Reads an array; `element()` reads or skips each value.
    template <typename Element> void array(Element element)
    {
        expect('[');
        if (peek() == ']') {
            ++m_p;
            return;
        }
        for (;;) {
            element();
            if (closes(']')) {
                return;
            }
        }
    }

    // Reads past one value of any kind; `depth` is where it lies.
    void skip(std::size_t depth)
    {
        if (depth > kJsonDepth) {
            needFullHost();
        }
        switch (peek()) {
        case '"':
            string();
            return;
        case '{':
            object([&](std::string_view) { skip(depth + 1); });
            return;
        case '[':
            array([&] { skip(depth + 1); });
            return;
        case 't':
            literal("true");
            return;
        case 'f':
            literal("false");
            return;
        case 'n':
            literal("null");
            return;
        default:
            integer();
        }
    }

private:
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
        }
    }
    void expect(char c)
    {
        if (peek() != c) {
            needFullHost();
        }
        ++m_p;
    }
    // After a member or an element: true at `close`, false at ','.
    bool closes(char close)
    {
        const char c = peek();
        if (c != ',' && c != close) {
            needFullHost();
        }
        ++m_p;
        return c == close;
    }
    void literal(std::string_view word)
    {
        if (std::size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) {
            needFullHost();
        }
        m_p += word.size();
    }
    // Up to 15 digits, which every reader takes as the same number.
    void integer()
    {
        if (*m_p == '-') {
            ++m_p;
        }
        const char* const digits = m_p;
        while (m_p != m_end && PlainHost::isDigit(*m_p)) {
            ++m_p;
        }
        const std::size_t count = std::size_t(m_p - digits);
        if (count == 0 || count > 15 || (count > 1 && *digits == '0')
            || (m_p != m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E'))) {
            needFullHost();
        }
    }

    // The first byte from `p` on that ends a run of plain ASCII in a string.
    static char* plainRun(char* p, char* end)
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Signed: bytes from 0x80 on count as below the space, as control characters do.
            const __m128i special
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                    _mm_cmplt_epi8(bytes, space));
            if (const int mask = _mm_movemask_epi8(special); mask != 0) {
                return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
            p += 16;
        }
#endif
        while (p != end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                break;
            }
            ++p;
        }
        return p;
    }

    // Decodes the escape at m_p to `out`, which never passes m_p; gives the end of what it wrote.
    char* escape(char* out)
    {
        if (m_end - m_p < 2) {
            needFullHost();
        }
        const char kind = m_p[1];
        m_p += 2;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            *out = kind;
            return out + 1;
        case 'b':
            *out = '\b';
            return out + 1;
        case 'f':
            *out = '\f';
            return out + 1;
        case 'n':
            *out = '\n';
            return out + 1;
        case 'r':
            *out = '\r';
            return out + 1;
        case 't':
            *out = '\t';
            return out + 1;
        case 'u':
            break;
        default:
            needFullHost();
        }
        if (m_end - m_p < 4) {
            needFullHost();
        }
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *m_p++;
            if (!PlainHost::isHexDigit(h)) {
                needFullHost();
            }
            code = code * 16 + std::uint32_t(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
            needFullHost(); // pairs and their errors are the full host's
        }
        if (code < 0x80) {
            *out++ = char(code);
        } else if (code < 0x800) {
            *out++ = char(0xC0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3F));
        } else {
            *out++ = char(0xE0 | (code >> 12));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        }
        return out;
    }

    char* m_p;
    char* m_end;
};

// --- entries, as AutofillShared::decodeEntries reads them ---

struct Entry
{
    std::string_view id;
    std::string_view title;
    std::string_view username;
    std::string_view password;
    std::string_view totp;
    std::string_view owner;
    std::vector<std::string_view> urls;
};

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

// As entryFromDom, into `entry`: false for an unreadable entry. One with passkeys is the full
// host's, which alone reads them. A key met twice counts with its last value, as in the tree.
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

// The published entries of the file that `keep` takes; empty when the file is absent or
// unreadable, as the full host has it. `box` holds what the entries point into.
template <typename Keep> std::vector<Entry> loadEntries(const Places& places, std::string& box, Keep keep)
{
    const std::string path = joined(places.groupFolder, "/", kEntriesFileName);
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return {};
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
        return {};
    }
    box.resize(got.bytes);
    auto rest = FdLoops::readUpTo(file.get(), std::size_t(-1) / 2);
    if (!rest) {
        return {};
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
    if (!key || !openInPlace(*key, box)) {
        return {};
    }
    char* const text = box.data() + kGcmNonceLength;
    JsonReader json(text, text + (box.size() - kGcmNonceLength - kGcmTagLength));
    std::vector<Entry> entries;
    bool readable = true; // one bad entry spoils the file, which is read to its end all the same
    if (json.peek() != '[') {
        json.skip(1);
        readable = false;
    } else {
        Entry entry; // one for every entry, so its addresses keep their room
        json.array([&] {
            if (!readEntry(json, entry)) {
                readable = false;
            } else if (readable && keep(entry)) {
                entries.push_back(entry);
            }
        });
    }
    if (!json.atEnd()) {
        needFullHost();
    }
    return readable ? std::move(entries) : std::vector<Entry>();
}

// --- hosts, as AutofillShared::normalizedHost and SiteMatcher have them ---

// Writes the normalized host of a plain address to `out`; false for one only a full URL reader reads.
bool normalizeHost(std::string_view text, std::string& out)
{
    out.clear();
    if (text.empty()) {
        return true; // the full reader finds no host and keeps the empty text
    }
    const auto host = PlainHost::host(text);
    if (!host) {
        return false;
    }
    out.resize(host->size());
    char* lower = out.data();
    for (const char c : *host) {
        *lower++ = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    // The prefix is compared after lower-casing, as the full host does.
    if (std::string_view(out).starts_with(PlainHost::kWwwPrefix)) {
        out.erase(0, PlainHost::kWwwPrefix.size());
    }
    return true;
}

std::optional<std::string> normalizedHost(std::string_view text)
{
    std::string host;
    if (!normalizeHost(text, host)) {
        return std::nullopt;
    }
    return host;
}

// A normalized plain host has whole labels of ASCII letters, digits and hyphens.
std::string_view registrableDomain(std::string_view host)
{
    std::vector<std::string_view> labels;
    for (std::size_t start = 0; start <= host.size();) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        if (dot > start) {
            labels.push_back(host.substr(start, dot - start));
        }
        start = dot + 1;
    }
    if (labels.size() < 3 || host.find(':') != std::string_view::npos) {
        return host;
    }
    if (std::all_of(labels.begin(), labels.end(), [](std::string_view l) { return PlainHost::isNumericLabel(l); })) {
        return host;
    }
    const std::string_view secondLast = labels[labels.size() - 2];
    const bool country = labels.back().size() == 2
        && std::find(PlainHost::kCountrySecondLevels.begin(), PlainHost::kCountrySecondLevels.end(), secondLast)
            != PlainHost::kCountrySecondLevels.end();
    const std::string_view first = labels[labels.size() - (country ? 3 : 2)];
    return host.substr(std::size_t(first.data() - host.data()));
}

bool isSubdomain(std::string_view name, std::string_view parent)
{
    return name.size() > parent.size() && name.ends_with(parent) && name[name.size() - parent.size() - 1] == '.';
}

class SiteMatcher
{
public:
    explicit SiteMatcher(std::string target)
        : m_target(std::move(target))
        , m_domain(registrableDomain(m_target))
    { }

    // Whether any stored address matches; an address only the full reader reads, when no other
    // does, leaves the answer to the full host.
    bool matches(const Entry& entry) const
    {
        if (m_target.empty()) {
            return false;
        }
        bool unknown = false;
        std::string& host = m_host;
        for (const std::string_view url : entry.urls) {
            if (!normalizeHost(url, host)) {
                unknown = true;
                continue;
            }
            if (host.empty()) {
                continue;
            }
            if (host == m_target || isSubdomain(m_target, host) || isSubdomain(host, m_target)
                || (host.ends_with(m_domain) && registrableDomain(host) == m_domain)) {
                return true;
            }
        }
        if (unknown) {
            needFullHost();
        }
        return false;
    }

private:
    std::string m_target;
    std::string_view m_domain;
    mutable std::string m_host; // one buffer for every stored address
};

// --- replies, written as Json::dump writes them ---

// The text of one JSON object, as Json::dump writes the tree HostReplies builds in the full host.
class ReplyText
{
public:
    // The object whose members `members(out)` writes.
    template <typename Members> static std::string object(Members members)
    {
        ReplyText out;
        out.m_out += '{';
        members(out);
        out.m_out += '}';
        return std::move(out.m_out);
    }

    void text(std::string_view name, std::string_view value)
    {
        key(name);
        string(value);
    }
    // A data URL of base64 text, which has nothing to escape: in whole, without the scan.
    void url(std::string_view name, std::string_view value)
    {
        key(name);
        m_out += '"';
        m_out += value;
        m_out += '"';
    }
    void flag(std::string_view name, bool value)
    {
        key(name);
        m_out += value ? "true" : "false";
    }
    template <typename Row> void rows(std::string_view name, std::size_t count, Row row)
    {
        key(name);
        m_out += '[';
        for (std::size_t i = 0; i < count; ++i) {
            m_out += i == 0 ? "{" : ",{";
            row(*this, i);
            m_out += '}';
        }
        m_out += ']';
    }

private:
    void key(std::string_view name)
    {
        if (m_out.back() != '{') {
            m_out += ',';
        }
        string(name);
        m_out += ':';
    }
    // nlohmann's escaping: quote, backslash and control characters; everything else as it is.
    void string(std::string_view text)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_out += '"';
        // Runs that need no escape (icons, most texts) go in whole.
        std::size_t plain = 0;
        while (plain < text.size() && !needsEscape(text[plain])) {
            ++plain;
        }
        m_out += text.substr(0, plain);
        for (const char c : text.substr(plain)) {
            switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '\b':
                m_out += "\\b";
                break;
            case '\f':
                m_out += "\\f";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\r':
                m_out += "\\r";
                break;
            case '\t':
                m_out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    m_out += "\\u00";
                    m_out += kHex[(c >> 4) & 0xF];
                    m_out += kHex[c & 0xF];
                } else {
                    m_out += c;
                }
            }
        }
        m_out += '"';
    }
    static bool needsEscape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

    std::string m_out;
};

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
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        needFullHost();
    }
    const auto bytes = FdLoops::readUpTo(file.get(), kIconByteLimit);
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
        if (SHA1_Init(&ctx) != 1 || SHA1_Update(&ctx, first, firstLength) != 1
            || SHA1_Update(&ctx, second, secondLength) != 1 || SHA1_Final(out, &ctx) != 1) {
            std::abort();
        }
    };
    std::array<unsigned char, SHA_CBLOCK> block {};
    if (key.size() > block.size()) {
        sha1(key.data(), key.size(), nullptr, 0, block.data());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<unsigned char, SHA_DIGEST_LENGTH> inner {};
    std::array<unsigned char, SHA_DIGEST_LENGTH> outer {};
    std::array<unsigned char, SHA_CBLOCK> padded {};
    const auto pad = [&](unsigned char with) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            padded[i] = block[i] ^ with;
        }
    };
    pad(0x36);
    sha1(padded.data(), padded.size(), message, sizeof message, inner.data());
    pad(0x5c);
    sha1(padded.data(), padded.size(), inner.data(), inner.size(), outer.data());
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
    std::uint64_t buffer = 0;
    int pending = 0;
    for (const char raw : secretText) {
        const char c = raw >= 'a' && raw <= 'z' ? char(raw - 'a' + 'A') : raw;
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
    if (secret.empty() || !(unixNow >= 0) || unixNow >= 9.2e18) {
        return {};
    }
    const auto counter = std::uint64_t(std::int64_t(std::trunc(unixNow)) / kPeriod);
    unsigned char message[8];
    for (int i = 0; i < 8; ++i) {
        message[7 - i] = static_cast<unsigned char>((counter >> (8 * i)) & 0xFF);
    }
    const std::array<unsigned char, SHA_DIGEST_LENGTH> mac = hmacSha1(secret, message);
    const std::size_t offset = mac.back() & 0x0F;
    const std::uint32_t value = ((std::uint32_t(mac[offset]) & 0x7F) << 24) | (std::uint32_t(mac[offset + 1]) << 16)
        | (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    std::string digits = std::to_string(value % 1'000'000);
    digits.insert(0, std::size_t(kDigits) - std::min<std::size_t>(digits.size(), kDigits), '0');
    return digits;
}

// The host shown for an entry: its first address's, or `fallback` when it has none.
std::string entryHost(const Entry& entry, const std::string& fallback)
{
    for (const std::string_view url : entry.urls) {
        const auto host = normalizedHost(url);
        if (!host) {
            needFullHost();
        }
        return *host;
    }
    return fallback;
}

class Icons
{
public:
    explicit Icons(const std::string& groupFolder)
        : m_groupFolder(groupFolder)
    { }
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

std::string listReply(const std::string& host, const std::vector<Entry>& matches, const Places& places,
    Settings& settings, double unixNow)
{
    // "autoSubmit" is true unless stored as a false bool.
    const auto autoSubmit = settings.number(FillWindow::kAutoSubmitKey);
    const bool submit
        = !(autoSubmit && autoSubmit->kind == Settings::Number::Kind::boolean && autoSubmit->integer == 0);
    Icons icons(places.groupFolder);
    return ReplyText::object([&](ReplyText& out) {
        HostReplies::writeSiteRows(out, host, matches.size(), [&](ReplyText& row, std::size_t i) {
            const Entry& entry = matches[i];
            const std::string shown = entryHost(entry, std::string());
            HostReplies::writeLogin(row,
                {uppercase(entry.id), entry.title, entry.username, entry.password, totpDigits(entry.totp, unixNow),
                    shown, entry.owner, icons.of(shown), submit});
        });
    });
}

std::string peekReply(const std::string& host, std::vector<Entry> matches, const Places& places)
{
    HostReplies::sortUsernameFirst(
        matches.begin(), matches.end(), [](const Entry& entry) { return !entry.username.empty(); });
    Icons icons(places.groupFolder);
    return ReplyText::object([&](ReplyText& out) {
        HostReplies::writeSiteRows(
            out, host, HostReplies::peekCount(matches.size()), [&](ReplyText& row, std::size_t i) {
                const Entry& entry = matches[i];
                const std::string shown = entryHost(entry, host);
                HostReplies::writePeek(row,
                    {uppercase(entry.id), entry.title, entry.username, entry.owner, !entry.totp.empty(),
                        icons.of(shown)});
            });
    });
}

std::string serve(std::string_view body, const Places& places, double unixNow)
{
    // The tree stops at a zero byte; such a body is the full host's to refuse.
    if (body.find('\0') != std::string_view::npos) {
        needFullHost();
    }
    std::string text(body);
    JsonReader json(text.data(), text.data() + text.size());
    if (json.peek() != '{') {
        needFullHost();
    }
    // The last value of each key counts; a url of another type reads as "", as the handler has it.
    std::optional<std::string_view> action;
    std::string_view url;
    json.object([&](std::string_view key) {
        const bool isText = json.peek() == '"';
        if (key == "action") {
            action = isText ? std::optional(json.string()) : std::nullopt;
        } else if (key == "url") {
            url = isText ? json.string() : std::string_view();
        }
        if (!isText || (key != "action" && key != "url")) {
            json.skip(1);
        }
    });
    if (!json.atEnd()) {
        needFullHost();
    }
    if (action != "list" && action != "peek") {
        needFullHost();
    }
    const auto host = normalizedHost(url);
    if (!host) {
        needFullHost();
    }
    // The full host registers the settings' defaults: on a first run that writes the suite.
    Settings settings(joined(places.groupFolder, "/", kSettingsFileName));
    if (!settings.boolValue(FillWindow::kDefaultsRegisteredKey)) {
        needFullHost();
    }
    if (action == "list" && !isUnlockedForFill(settings, places.groupFolder, unixNow)) {
        needFullHost(); // the owner is asked
    }
    const SiteMatcher site(*host);
    std::string box;
    std::vector<Entry> matches
        = loadEntries(places, box, [&](const Entry& entry) { return !entry.password.empty() && site.matches(entry); });
    std::string reply = action == "list" ? listReply(*host, matches, places, settings, unixNow)
                                         : peekReply(*host, std::move(matches), places);
    if (reply.size() > kMaxReplyLength) {
        needFullHost(); // cut to size by the full host
    }
    return reply;
}

} // namespace

std::optional<Places> placesFromEnvironment()
{
    try {
        const std::string home = absoluteVariable("HOME");
        if (home.empty()) {
            return std::nullopt;
        }
        std::string dataHome = absoluteVariable("XDG_DATA_HOME");
        if (dataHome.empty()) {
            dataHome = (home == "/" ? std::string() : home) + "/.local/share";
        }
        const std::string base = joined(dataHome == "/" ? std::string() : dataHome, "/", kAppFolderName, "/");
        const std::string group = joined(base, kGroupName);
        // GroupFolder makes a missing folder (and FileKeychain's checks apply to ours): the full host's.
        struct stat st
        {
        };
        if (::lstat(group.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
            || (st.st_mode & 077) != 0) {
            return std::nullopt;
        }
        return Places {group, joined(base, kKeychainFolderName, "/", kSharedAccessGroup)};
    } catch (const FullHostNeeded&) {
        return std::nullopt;
    }
}

double systemNow()
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Through the reference date and back, as Date::fromUnix(...).unix() rounds.
    const double sinceReference = double(micros) / 1e6 - kUnixOffset;
    return sinceReference + kUnixOffset;
}

std::optional<std::string> answer(std::string_view request, const Places& places, double unixNow)
{
    try {
        return serve(request, places, unixNow);
    } catch (const FullHostNeeded&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace ColdHost
