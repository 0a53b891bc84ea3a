#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ColdHost {

// The shared settings suite, read as SqliteSettingsStore and SettingsStore read it: never written,
// and never switched to WAL. Whatever the store would not read back as it is leaves the answer to the
// full host.
class Settings
{
public:
    // The full host makes a missing file and switches it to WAL: its first run, not ours.
    explicit Settings(const std::string& path);
    ~Settings();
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

    std::optional<Number> number(std::string_view key);
    bool boolValue(std::string_view key);
    std::int64_t intValue(std::string_view key, std::int64_t fallback);
    double doubleValue(std::string_view key);

private:
    void close();

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_read = nullptr;
};

// SharedDefaults::isUnlockedForFill over the settings of the group folder at `groupFolder`.
bool isUnlockedForFill(Settings& settings, const std::string& groupFolder, double now);

} // namespace ColdHost
