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

// How long a joining code lets its member in.
inline constexpr int kJoinHours = 24;

struct Enrolment
{
    QString recordName;
    // The one-time joining code ("xxxx-xxxx-..."): the role's password until the member joins with
    // a password of their own. The server keeps only its SCRAM verifier.
    QString code;
};

// A new member: a login role in the member group whose only password, for kJoinHours, is a joining
// code, and a user record name of its own. The administrator never learns the member's password:
// the member sets it on their own computer (CloudPgStore::join). Role names are lower-case
// letters, digits and "_", 1 to 48 characters, not starting with a digit or "pg_"; code 12
// otherwise. A name that is a member, or a role left without its member row, is refused.
Enrolment addMember(PgConnection& admin, const QString& role);
bool validRoleName(const QString& role);

// The member's own zones (counted first), their part in others' shares, their row and their role
// go, in one transaction. A member row whose role was dropped is removed alone; a role that is
// no member, or was renamed, is refused. Gives how many zones went.
int privateZones(PgConnection& admin, const QString& role);
int removeMember(PgConnection& admin, const QString& role);

struct Member
{
    QString role;
    QString recordName;
    bool hasKeys = false; // the member has joined
    bool joining = false; // added, not yet joined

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
