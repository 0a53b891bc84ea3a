#pragma once

#include "platform/CloudContainer.h"

#include <QCoro/QCoroTask>
#include <QString>

// A cloud container of one signed-in account, as both implementations make it: the account's
// user record name, and the size of a zone read's answers (a test interface).
class CloudAccountContainer : public CloudContainer
{
public:
    // "_" and 32 hex digits.
    virtual QCoro::Task<QString> userRecordName() = 0;

    virtual void setBatchSize(int records) = 0;
    virtual int batchSize() const = 0;
};
