#pragma once

// Internal to the release package: the Ed25519 steps of envelope proving.

#include <string_view>

#include "core/error.hpp"

namespace tarnwick::release::detail {

// libsodium's one-time start-up; safe to call from any thread, any number of
// times.
void ensure_sodium();

// RFC 8032 point decoding of a 32-byte encoding: y below p, x recoverable
// from y, and no "negative zero" x. Small-order points decode.
bool decodes_as_ed25519_point(std::string_view encoded);

// Strict Ed25519 verification over message: S below L, R a point, neither R
// nor the key of small order, and [S]B - [k]A encoding to R exactly, without
// cofactor. key is 32 bytes, signature 64.
Status verify_ed25519(std::string_view key, std::string_view signature, std::string_view message);

} // namespace tarnwick::release::detail
