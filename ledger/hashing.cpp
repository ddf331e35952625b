/*
 * Feeds the same bytes to two OpenSSL digest contexts, so that one pass over the data yields both
 * SHA-256 and SHA-1. A Hasher takes any number of Add calls and then a single Finish; Sha256Hex
 * runs that sequence over one string and drops the SHA-1.
 */
#include "ledger/hashing.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace ledger {
namespace {

std::string Hex(const unsigned char* d, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    // High half first: the byte 0x0a becomes "0a".
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

}  // namespace

struct Hasher::Impl {
  EVP_MD_CTX* sha256 = EVP_MD_CTX_new();
  EVP_MD_CTX* sha1 = EVP_MD_CTX_new();
  ~Impl() {
    EVP_MD_CTX_free(sha256);
    EVP_MD_CTX_free(sha1);
  }
};

// If this throws, impl_ is already built, so its destructor still frees both contexts.
Hasher::Hasher() : impl_(std::make_unique<Impl>()) {
  if (impl_->sha256 == nullptr || impl_->sha1 == nullptr ||
      EVP_DigestInit_ex(impl_->sha256, EVP_sha256(), nullptr) != 1 ||
      EVP_DigestInit_ex(impl_->sha1, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("OpenSSL cannot compute SHA-256 and SHA-1");
}
// Defined here because unique_ptr needs the complete Impl to delete it.
Hasher::~Hasher() = default;

void Hasher::Add(const void* data, std::size_t n) {
  EVP_DigestUpdate(impl_->sha256, data, n);
  EVP_DigestUpdate(impl_->sha1, data, n);
}

void Hasher::Finish(std::string& sha256, std::string& sha1) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(impl_->sha256, d, &n);
  sha256 = Hex(d, n);
  EVP_DigestFinal_ex(impl_->sha1, d, &n);
  sha1 = Hex(d, n);
}

std::string Sha256Hex(const std::string& bytes) {
  Hasher h;
  h.Add(bytes.data(), bytes.size());
  std::string a, b;
  h.Finish(a, b);
  return a;
}

}  // namespace ledger
