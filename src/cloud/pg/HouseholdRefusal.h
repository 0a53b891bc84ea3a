#pragma once

#include "platform/cloud/CloudError.h"

#include <QString>

// Why the household server, or this side of it, refused a member or an administrator. Each is a
// HouseholdServerError with the cloud code the app acts on and a Korean message of its own.
enum class HouseholdRefusal
{
    tlsRequired, // off a local socket or literal loopback address, without a verified certificate
    passwordRejected, // the server does not take the role and password
    keyNotOpened, // the password signs in but does not open the member's private key
    roleRenamed, // the login role was renamed after it joined
    notMember, // a login role that is no household member
    joinCodeRefused, // a joining code that is wrong, used or expired
    notJoined, // a member who has not joined yet (no password of their own)
    alreadyJoined, // `sign-in --join` for a member who has joined
    memberExists, // add-member for a member of the household
    roleWithoutMember, // add-member for a role left over without its member row
    memberWithoutRole, // a member row left over after its role was dropped
    nulInText, // a password or name holding a NUL byte
    notParticipant, // unshare from a member the zone is not shared with
};

QString userMessage(HouseholdRefusal refusal);
CloudErrorCode householdRefusalCode(HouseholdRefusal refusal);
HouseholdServerError householdRefusal(HouseholdRefusal refusal);
// Whether `error` is that refusal of the household server.
bool isRefusal(const CloudError& error, HouseholdRefusal refusal);
