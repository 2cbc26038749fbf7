// The helper's first argument comes from whoever starts the program: the
// reader must accept exactly the decimal numbers of 32 bits (with an
// optional "+") and give back their value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tarnwick::update::parse_process_id(text);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const bool decimal = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!decimal) {
    if (parsed) std::abort();
    return 0;
  }
  const std::size_t first = digits.find_first_not_of('0');
  const std::string_view significant =
      first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
  const bool fits = significant.size() < 10 || (significant.size() == 10 && significant <= "4294967295");
  if (fits != parsed.has_value()) std::abort();
  if (parsed && std::to_string(*parsed) != significant) std::abort();
  return 0;
}
