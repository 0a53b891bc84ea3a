#pragma once

#include "platform/secrets/CredentialIdentityStore.h"

// Records every call, for tests of the code that publishes identities.
class RecordingCredentialIdentityStore : public CredentialIdentityStore
{
public:
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<> replaceAll(QList<CredentialIdentity> identities) override;

    // What the next calls do.
    bool enabled = true;
    bool failReplace = false; // replaceAll throws cannotWrite and keeps the current set

    int stateQueries = 0;
    // Every replaceAll call's list, in call order, the failed ones included.
    QList<QList<CredentialIdentity>> replacements;
    // The set the store holds now.
    QList<CredentialIdentity> current;
};
