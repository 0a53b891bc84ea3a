#pragma once

#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudRecord.h"
#include "platform/cloud/CloudRecordID.h"

#include <optional>

// The outcome of one record inside an operation: the record, or its own error.
struct CloudRecordResult
{
    CloudRecordID recordID;
    std::optional<CloudRecord> record;
    std::optional<CloudError> error;

    bool operator==(const CloudRecordResult&) const = default;
};
