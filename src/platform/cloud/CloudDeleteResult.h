#pragma once

#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudRecordID.h"

#include <optional>

struct CloudDeleteResult
{
    CloudRecordID recordID;
    // Nothing when the record was deleted.
    std::optional<CloudError> error;

    bool operator==(const CloudDeleteResult&) const = default;
};
