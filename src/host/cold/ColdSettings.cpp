/*
 * Looks up single typed rows in the SQLite settings table and decides from them, together with a
 * lock file, whether logins may be filled without asking. One statement, prepared when the object
 * is built, serves every lookup: number() fetches and classifies a row, and the typed readers
 * convert its result. An absent value gives a default, whereas a database error or a stored text
 * or collection throws to the full host. The statement is shared state, so one object must not
 * serve two threads at once.
 */
#include "host/cold/ColdSettings.h"

#include "host/cold/FullHostNeeded.h"
#include "host/common/FillWindow.h"
#include "host/common/HostNames.h"
#include "host/common/UniqueFd.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <sys/file.h>

namespace ColdHost {

Settings::Settings(const std::string& path)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error and is not made here.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(m_db, "SELECT type, value FROM settings WHERE key = ?1", -1, &m_read, nullptr)
            != SQLITE_OK) {
        // SQLite can hand back a connection even when opening fails, and the destructor does not
        // run for a constructor that throws, so it is closed by hand first.
        close();
        needFullHost();
    }
    sqlite3_busy_timeout(m_db, HostNames::kSettingsBusyTimeoutMs);
}

Settings::~Settings()
{
    close();
}

std::optional<Settings::Number> Settings::number(std::string_view key)
{
    // SQLite refuses to bind to a statement that has been stepped and not reset. SQLITE_STATIC
    // leaves the key uncopied, which suffices because the step follows while the caller's text is
    // alive.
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
    // The declared type and the way SQLite stored the value must agree; an "int" held as text
    // falls through to the end and counts as absent. A bool is reduced to 0 or 1.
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

bool Settings::boolValue(std::string_view key)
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

std::int64_t Settings::intValue(std::string_view key, std::int64_t fallback)
{
    const auto v = number(key);
    if (!v) {
        return fallback;
    }
    if (v->kind != Number::Kind::real) {
        return v->integer;
    }
    const double d = v->real;
    // NaN and both infinities give 0 and are not clamped. Finite values are clamped at 2^63 either
    // way, since casting beyond the range is undefined; the rest lose their fraction, so -2.9
    // gives -2.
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

double Settings::doubleValue(std::string_view key)
{
    const auto v = number(key);
    if (!v) {
        return 0.0;
    }
    return v->kind == Number::Kind::real ? v->real : double(v->integer);
}

void Settings::close()
{
    // The statement goes first, because sqlite3_close refuses a connection that still has one.
    // Both calls accept null, so closing again after a failed opening does nothing.
    sqlite3_finalize(m_read);
    m_read = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
}

namespace {

// MainProcessLock::isHeld.
bool isMainProcessLockHeld(const std::string& groupFolder)
{
    const std::string path = joined(groupFolder, "/", HostNames::kMainProcessLockName);
    // A missing lock file is created, and a symbolic link in its place is refused. Failure to open
    // it counts as not held.
    const UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid()) {
        return false;
    }
    int result = 0;
    do {
        // A shared lock that does not wait is refused only while another holder has the exclusive
        // one. If it is granted, it goes with the descriptor on return. Errors other than
        // EWOULDBLOCK count as not held.
        result = ::flock(file.get(), LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result != 0 && errno == EWOULDBLOCK;
}

} // namespace

bool isUnlockedForFill(Settings& settings, const std::string& groupFolder, double now)
{
    // The stored flag alone is not enough: one left behind by a process that has ended finds no
    // lock held, and the time window below decides.
    if (settings.boolValue(FillWindow::kMainUnlockedKey) && isMainProcessLockHeld(groupFolder)) {
        return true;
    }
    return FillWindow::isOpen(settings.doubleValue(FillWindow::kLastUnlockKey),
        settings.intValue(FillWindow::kAutoLockMinutesKey, FillWindow::kAutoLockOff), now);
}

} // namespace ColdHost
