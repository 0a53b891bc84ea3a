/*
 * Answers from the flags a test sets and logs each call as it arrives.
 */
#include "support/fakes/RecordingCredentialIdentityStore.h"

QCoro::Task<bool> RecordingCredentialIdentityStore::isEnabled()
{
    ++stateQueries;
    co_return enabled;
}

QCoro::Task<> RecordingCredentialIdentityStore::replaceAll(QList<CredentialIdentity> identities)
{
    // Copied before the failure check and before the move below, so the log is complete either
    // way.
    replacements.append(identities);
    if (failReplace) {
        throw CredentialIdentityException(CredentialIdentityError::cannotWrite);
    }
    current = std::move(identities);
    co_return;
}
