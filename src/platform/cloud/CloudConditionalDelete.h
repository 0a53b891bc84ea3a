#pragma once

#include "platform/cloud/CloudRecordID.h"

#include <QString>

// A delete that holds only while the server's record still has this change tag.
struct CloudConditionalDelete
{
    CloudRecordID recordID;
    QString recordChangeTag;

    bool operator==(const CloudConditionalDelete&) const = default;
};
