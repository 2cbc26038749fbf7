#pragma once

#include <string>
#include <string_view>

namespace tarnwick::release {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits, high nibble
// first. Never fails.
std::string sha256_hex(std::string_view bytes);

} // namespace tarnwick::release
