#pragma once

#include "host/cold/ColdEntries.h"
#include "host/cold/ColdHost.h"
#include "host/cold/ColdSettings.h"

#include <string>
#include <vector>

// The replies the cold host answers, through HostReplies, written as Json::dump writes the full
// host's: the icons of the group folder and the one-time codes of bare base32 secrets.
namespace ColdHost {

// "list": the logins of `matches` for the page's normalized `host`, with their passwords and codes.
std::string listReply(const std::string& host, const std::vector<Entry>& matches, const Places& places,
    Settings& settings, double unixNow);

// "peek": the first logins of `matches`, those with a user name first, without secrets.
std::string peekReply(const std::string& host, std::vector<Entry> matches, const Places& places);

} // namespace ColdHost
