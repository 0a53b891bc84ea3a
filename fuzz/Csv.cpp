#include "exchange/OnePasswordImporter.h"

#include <cstddef>
#include <cstdint>

// The text of a ".csv" export; the reader never fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OnePasswordImporter::parseCSV(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
