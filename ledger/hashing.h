// SHA-256 and SHA-1 through OpenSSL's EVP, in lower-case hex.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace ledger {

class Hasher {
 public:
  Hasher();  // SHA-256 and SHA-1 at once
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void Add(const void* data, std::size_t n);
  // Both digests; the hasher is spent.
  void Finish(std::string& sha256, std::string& sha1);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string Sha256Hex(const std::string& bytes);

}  // namespace ledger
