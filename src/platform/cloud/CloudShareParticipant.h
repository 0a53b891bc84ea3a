/*
 * One account's part in a share; left at its defaults, it is a private user who may only read and
 * has not accepted yet.
 */
#pragma once

#include <QString>

struct CloudShareParticipant
{
    enum class Role
    {
        owner,
        privateUser
    };
    enum class Permission
    {
        readOnly,
        readWrite
    };
    enum class AcceptanceStatus
    {
        pending,
        accepted
    };

    QString userRecordName;
    Role role = Role::privateUser;
    Permission permission = Permission::readOnly;
    AcceptanceStatus acceptanceStatus = AcceptanceStatus::pending;

    bool operator==(const CloudShareParticipant&) const = default;
};
