#include "shared/items/Item.h"

#include <cstddef>
#include <cstdint>

// An item as the cloud records and the cache store it: decoded, and what decodes written back and
// read again unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto value = Json::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!value) {
        return 0;
    }
    if (const auto item = Item::fromJson(*value)) {
        const auto again = Item::fromJson(item->toJson());
        if (!again || !(*again == *item)) {
            __builtin_trap();
        }
    }
    return 0;
}
