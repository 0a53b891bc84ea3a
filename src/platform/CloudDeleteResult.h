#pragma once

#include "platform/CloudError.h"
#include "platform/CloudRecordID.h"

#include <optional>

struct CloudDeleteResult
{
    CloudRecordID recordID;
    // Nothing when the record was deleted.
    std::optional<CloudError> error;

    bool operator==(const CloudDeleteResult&) const = default;
};
