// AES-GCM through a copy of the built-in cipher (see openInPlace).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "host/cold/SealedFile.h"

#include "host/cold/FullHostNeeded.h"
#include "host/common/FdLoops.h"
#include "host/common/GcmCipher.h"
#include "host/common/HostNames.h"
#include "host/common/UniqueFd.h"

#include <fcntl.h>
#include <limits>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ColdHost {

using namespace HostNames;

std::optional<std::string> sealingKey(const std::string& keychainFolder)
{
    const UniqueFd folder(::open(keychainFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st
    {
    };
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0) {
        needFullHost();
    }
    const std::string account(kKeyAccount);
    const UniqueFd file(::openat(folder.get(), account.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxKeyItemSize
        || st.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0) {
        needFullHost();
    }
    auto key = FdLoops::readUpTo(file.get(), std::size_t(kMaxKeyItemSize) + 1);
    if (!key || key->size() > std::size_t(kMaxKeyItemSize)) {
        return std::nullopt;
    }
    return key;
}

bool openInPlace(const std::string& key, std::string& box)
{
    const EVP_CIPHER* builtIn = GcmCipher::forKeyLength(key.size());
    if (!builtIn || box.size() < kGcmNonceLength + kGcmTagLength
        || box.size() - kGcmNonceLength - kGcmTagLength > std::size_t(std::numeric_limits<int>::max())) {
        return false;
    }
    // A copy of the built-in cipher is run by its own code, AES-NI included, without the provider
    // fetch, which first builds the table of every algorithm the default provider has: in a process
    // started per message, most of what libcrypto costs. Where a copy cannot be made, the fetch.
    EVP_CIPHER* const copy = EVP_CIPHER_meth_dup(builtIn);
    const EVP_CIPHER* const cipher = copy != nullptr ? copy : builtIn;
    const std::size_t textLength = box.size() - kGcmNonceLength - kGcmTagLength;
    auto* start = reinterpret_cast<unsigned char*>(box.data());
    unsigned char* text = start + kGcmNonceLength;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    int finalLength = 0;
    const bool opened = ctx
        && EVP_DecryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), start) == 1
        && EVP_DecryptUpdate(ctx, text, &length, text, int(textLength)) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kGcmTagLength), text + textLength) == 1
        && EVP_DecryptFinal_ex(ctx, text + length, &finalLength) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_meth_free(copy);
    return opened;
}

} // namespace ColdHost
