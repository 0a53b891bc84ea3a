// The floor a new process that opens the store is measured against: read the sealed cache, unseal
// it (AES-256-GCM, nonce first, tag last) and parse it with simdjson, making nothing of it. OpenSSL
// and simdjson only.
//   reference_cache_parse CACHE KEY
#include <cstdio>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <simdjson.h>
#include <string>
#include <vector>

namespace {

std::string readAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: reference_cache_parse CACHE KEY\n");
        return 2;
    }
    constexpr size_t nonceLength = 12;
    constexpr size_t tagLength = 16;
    const std::string box = readAll(argv[1]);
    const std::string key = readAll(argv[2]);
    if (box.size() < nonceLength + tagLength || key.size() != 32) {
        return 1;
    }
    const size_t length = box.size() - nonceLength - tagLength;
    std::vector<unsigned char> plain(length + simdjson::SIMDJSON_PADDING);
    const auto* bytes = reinterpret_cast<const unsigned char*>(box.data());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    int last = 0;
    const bool opened
        = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), bytes)
            == 1
        && EVP_DecryptUpdate(ctx, plain.data(), &written, bytes + nonceLength, int(length)) == 1
        && EVP_CIPHER_CTX_ctrl(
               ctx, EVP_CTRL_GCM_SET_TAG, int(tagLength), const_cast<unsigned char*>(bytes + nonceLength + length))
            == 1
        && EVP_DecryptFinal_ex(ctx, plain.data() + written, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!opened) {
        return 1;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(plain.data(), length, false).get(root)) {
        return 1;
    }
    simdjson::dom::array items;
    if (root["items"].get_array().get(items)) {
        return 1;
    }
    std::printf("%zu\n", items.size());
    return 0;
}
