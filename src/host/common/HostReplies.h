#pragma once

#include "host/common/HostNames.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

// The replies to the requests the cold host answers, written once for both hosts: which members a
// reply has, in which order, and what each holds. Each host gives the values in its own types and
// writes through its own `Out`, which takes one JSON object's members in order:
//   text(name, value)         a text
//   url(name, value)          a text with nothing to escape (a data URL)
//   flag(name, value)         true or false
//   rows(name, count, row)    an array of `count` objects, row(out, index) writing each one's members
// The full host's `Out` builds its JSON tree, the cold host's writes the text as the tree's dump
// would: so both give the same bytes.
namespace HostReplies {

// One login as "list", "search", "get" and "auto" give it.
struct Login
{
    std::string_view id; // in upper case
    std::string_view title;
    std::string_view username;
    std::string_view password;
    std::string_view code; // the one-time code's digits, "" without one
    std::string_view host; // its first address's normalized host, "" without one
    std::string_view owner;
    std::string_view icon; // the host's icon as a data URL, "" without one
    bool submit = true; // whether the extension submits the form after filling it
};

// One login as "peek" gives it, before the owner is asked: nothing secret.
struct Peek
{
    std::string_view id; // in upper case
    std::string_view title;
    std::string_view username;
    std::string_view owner;
    bool otp = false; // whether it has a one-time code
    std::string_view icon; // the icon of its host (or of the page's, without an address)
};

template <typename Out> void writeLogin(Out& out, const Login& login)
{
    out.text("id", login.id);
    out.text("title", login.title);
    out.text("username", login.username);
    out.text("password", login.password);
    out.text("code", login.code);
    out.text("host", login.host);
    out.text("owner", login.owner);
    out.url("icon", login.icon);
    out.flag("submit", login.submit);
}

template <typename Out> void writePeek(Out& out, const Peek& peek)
{
    out.text("id", peek.id);
    out.text("title", peek.title);
    out.text("username", peek.username);
    out.text("owner", peek.owner);
    out.flag("otp", peek.otp);
    out.url("icon", peek.icon);
}

// The reply of "list" and "peek" for the page's normalized `host`: row(out, index) writes each of
// `count` rows, by writeLogin or writePeek.
template <typename Out, typename Row> void writeSiteRows(Out& out, std::string_view host, std::size_t count, Row row)
{
    out.flag("ok", true);
    out.text("host", host);
    out.rows("items", count, row);
}

// How many of `matches` logins "peek" shows.
inline std::size_t peekCount(std::size_t matches)
{
    return std::min(matches, HostNames::kPeekLimit);
}

// "peek" shows the logins with a user name first, each group in its order.
template <typename Iterator, typename HasUsername>
void sortUsernameFirst(Iterator first, Iterator last, HasUsername hasUsername)
{
    std::stable_sort(first, last, [&](const auto& a, const auto& b) { return hasUsername(a) && !hasUsername(b); });
}

} // namespace HostReplies
