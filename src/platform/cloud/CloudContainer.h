#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CloudShare.h"
#include "platform/cloud/CloudShareMetadata.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// A cloud container of the signed-in account: its two databases and share acceptance.
class CloudContainer
{
public:
    static inline const QString defaultIdentifier = QStringLiteral("iCloud.com.feldmarrow.qltpass");

    virtual ~CloudContainer() = default;

    virtual QString identifier() const = 0;
    virtual CloudDatabase& privateCloudDatabase() = 0;
    virtual CloudDatabase& sharedCloudDatabase() = 0;

    // What a share URL offers this account. Code 11 for an unknown URL, 10 when the account is
    // not invited.
    virtual QCoro::Task<CloudShareMetadata> fetchShareMetadata(QString url) = 0;
    // After acceptance the share's zone is listed in the shared database.
    virtual QCoro::Task<CloudShare> acceptShare(CloudShareMetadata metadata) = 0;

    // 32 bytes for `purpose` that every computer of this account derives alike and no other account
    // (nor the server) can: what one of them leaves in a record for the others, no one else forges.
    virtual QCoro::Task<QByteArray> accountKey(QString purpose) = 0;
};
