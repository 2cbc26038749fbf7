#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::install {

// Incremental SHA-256 (OpenSSL, uses the CPU's SHA instructions).
class Sha256State {
public:
  Sha256State();
  ~Sha256State();
  Sha256State(Sha256State&&) noexcept;
  Sha256State& operator=(Sha256State&&) noexcept;

  void update(std::string_view bytes);
  // Lower-case hexadecimal digest; the state is reset for reuse.
  std::string finish_hex();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace tarnwick::install
