#pragma once

#include "platform/cloud/CloudAsset.h"

#include <QByteArray>
#include <QString>
#include <variant>

// One field of a record. Encrypted values hold only text or bytes; plain fields may hold an asset.
using CloudValue = std::variant<QString, QByteArray, CloudAsset>;
