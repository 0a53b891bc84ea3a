#include "exchange/ZipReader.h"

#include <cstddef>
#include <cstdint>

// A zip archive from outside: every entry is read, under an output limit small enough that a bomb
// stops early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        MiniZip zip(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), 1 << 20);
        for (const QString& name : zip.names()) {
            try {
                zip.data(name);
            } catch (const ZipException&) {
                if (zip.outputLimitReached()) {
                    break;
                }
            }
        }
    } catch (const ZipException&) {
        // A refused archive is an expected outcome.
    }
    return 0;
}
