/*
 * Checks the incremental Sha256 class against known digests and the one-shot functions.
 */
#include "release/digest.hpp"

#include <gtest/gtest.h>

namespace tarnwick::release {
namespace {

constexpr std::string_view abc_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256, PiecesGiveTheDigestOfTheWholeAndFinishStartsAgain) {
  EXPECT_EQ(sha256_hex("abc"), abc_hex);
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  Sha256 digest;
  digest.update("a");
  // An empty piece must not change the digest.
  digest.update("");
  digest.update("bc");
  EXPECT_EQ(digest.finish_hex(), abc_hex);
  digest.update("abc");
  EXPECT_EQ(digest.finish(), sha256("abc")) << "finish resets the state";
  // Discarded by the reset below; otherwise the digest would cover "left overabc".
  digest.update("left over");
  digest.reset();
  digest.update("abc");
  EXPECT_EQ(digest.finish_hex(), abc_hex);
}

} // namespace
} // namespace tarnwick::release
