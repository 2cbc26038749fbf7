#pragma once

// The keys and the program-file signer of the development build, read from
// the folder where its first configure made them.

#include <filesystem>

#include "support/release_builder.hpp"
#include "support/signing_authority.hpp"

namespace tarnwick::dev {

struct DevTrust {
  test_support::KeyPair bootstrap_key; // signs the start data
  test_support::KeyPair release_key;   // signs both components' releases
  test::Signer signer;                 // signs program files
};

// Throws std::runtime_error naming the file that is missing or unreadable.
DevTrust load_dev_trust(const std::filesystem::path& folder);

} // namespace tarnwick::dev
