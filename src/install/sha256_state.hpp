#pragma once

#include "release/digest.hpp"

namespace tarnwick::install {

// The engine hashes with the release package's SHA-256.
using Sha256State = release::Sha256;

} // namespace tarnwick::install
