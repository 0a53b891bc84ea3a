#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class PgConnection;

// The household server's schema "qlt" and its administration. Run by the database's owner (an
// administrator role), never by a member: members reach rows only through row-level security and
// the few functions below, which act for the session's own login role.
namespace CloudPgSchema {

// Group role of every household member.
inline constexpr const char* memberGroup = "qlt_member";

// Makes or completes the schema, its policies and functions. Safe to run again.
void install(PgConnection& admin);

// A new member: a login role with the password's SCRAM-SHA-256 verifier (made on this side), in
// the member group, with a user record name of its own. Role names are lower-case letters, digits
// and "_", 1 to 48 characters, not starting with a digit or "pg_"; code 12 otherwise.
QString addMember(PgConnection& admin, const QString& role, const QByteArray& password);
bool validRoleName(const QString& role);

struct Member
{
    QString role;
    QString recordName;
    bool hasKeys = false; // the member's first computer has signed in

    bool operator==(const Member&) const = default;
};
std::vector<Member> members(PgConnection& admin);

struct Zone
{
    QString owner; // role
    QString zoneName;
    QString shareUrl; // empty when not shared
    QStringList participants; // role, then ":rw"/":ro" and "+" when accepted

    bool operator==(const Zone&) const = default;
};
std::vector<Zone> zones(PgConnection& admin);

} // namespace CloudPgSchema
