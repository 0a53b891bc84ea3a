#include "host/cold/ColdHost.h"

#include "host/cold/ColdEntries.h"
#include "host/cold/ColdReplies.h"
#include "host/cold/ColdSettings.h"
#include "host/cold/ColdSites.h"
#include "host/cold/FullHostNeeded.h"
#include "host/cold/JsonReader.h"
#include "host/common/FillWindow.h"
#include "host/common/HostNames.h"

#include <chrono>
#include <cstdlib>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ColdHost {

namespace {

using namespace HostNames;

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
