#pragma once

#include <QString>

// A file attached to a record. On save the bytes are read from the file; on fetch the database
// hands back a copy in its private cache folder.
struct CloudAsset
{
    QString filePath;

    bool operator==(const CloudAsset&) const = default;
};
