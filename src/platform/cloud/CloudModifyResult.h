#pragma once

#include "platform/cloud/CloudDeleteResult.h"
#include "platform/cloud/CloudRecordResult.h"

#include <vector>

// Per-record results of one modify operation, in the order the records were given. An error of
// the whole operation is thrown instead.
struct CloudModifyResult
{
    std::vector<CloudRecordResult> saveResults;
    std::vector<CloudDeleteResult> deleteResults;

    bool operator==(const CloudModifyResult&) const = default;
};
