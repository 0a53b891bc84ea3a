#include "exchange/OnePasswordImporter.h"

#include <cstddef>
#include <cstdint>

// A ".1pux" export: the archive, its "export.data" and the attachments it names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        OnePasswordImporter::parse1pux(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), 1 << 20);
    } catch (const QltError&) {
        // A refused export is an expected outcome.
    }
    return 0;
}
