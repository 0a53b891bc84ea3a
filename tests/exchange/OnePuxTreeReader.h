#pragma once

#include "exchange/OnePasswordImporter.h"

// The plain reader of ".1pux" files that the importer's fast one is compared against.
namespace OnePuxTreeReader {

OnePasswordImporter::Summary parse1pux(const QByteArray& bytes, qint64 outputLimit = MiniZip::kOutputLimit,
    const OnePasswordImporter::Limits& limits = {});

} // namespace OnePuxTreeReader
