#include "shared/items/Otp.h"

#include <cstddef>
#include <cstdint>

// A one-time-code secret as imported or typed: a bare base32 secret or an "otpauth" address, and
// the code it gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    parseOTPSecret(text);
    totpCode(text, Date::fromUnix(1'111'111'109));
    return 0;
}
