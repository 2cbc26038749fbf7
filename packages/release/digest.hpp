#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::release {

using Sha256Digest = std::array<unsigned char, 32>;

// Incremental SHA-256 (OpenSSL, uses the CPU's SHA instructions). Never
// fails: only a broken crypto library could, and that ends the process.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed since the start; the state is reset for
  // reuse.
  Sha256Digest finish();
  // The same as 64 lower-case hexadecimal digits.
  std::string finish_hex();
  // Forgets what was fed.
  void reset();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Sha256Digest sha256(std::string_view bytes);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits, high nibble
// first. Never fails.
std::string sha256_hex(std::string_view bytes);

} // namespace tarnwick::release
