/*
 * Computes SHA-256 through OpenSSL's EVP interface, in one call for bytes already in memory or
 * through a Stream that carries a digest context between updates. Both routes end in toHex, and a
 * failed EVP call becomes std::bad_alloc.
 */
#include "VantrelCore/Platform/SHA256Digest.h"

#include <openssl/evp.h>

#include <new>

namespace SHA256Digest {
namespace {

std::string toHex(const unsigned char* digest, unsigned int length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    return toHex(digest, length);
}

std::string hex(std::span<const std::byte> bytes) {
    return hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Owns the context. When the Stream constructor throws, ~Stream does not run, but the state member
// is still destroyed and frees the context here.
struct Stream::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Stream::Stream() : state(std::make_unique<State>()) {
    state->context = EVP_MD_CTX_new();
    if (state->context == nullptr || EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

// Defined here because unique_ptr needs the complete State to delete it.
Stream::~Stream() = default;

void Stream::update(std::span<const std::byte> bytes) {
    if (EVP_DigestUpdate(state->context, bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
}

std::string Stream::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalizing ends the context's digest; it takes no further updates without a new init.
    if (EVP_DigestFinal_ex(state->context, digest, &length) != 1) throw std::bad_alloc();
    return toHex(digest, length);
}

}  // namespace SHA256Digest
