#pragma once

#include "platform/CloudError.h"
#include "platform/CloudRecord.h"
#include "platform/CloudRecordID.h"

#include <optional>

// The outcome of one record inside an operation: the record, or its own error.
struct CloudRecordResult
{
    CloudRecordID recordID;
    std::optional<CloudRecord> record;
    std::optional<CloudError> error;

    bool operator==(const CloudRecordResult&) const = default;
};
