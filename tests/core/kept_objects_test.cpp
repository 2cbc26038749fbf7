#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/kept_objects.hpp"

namespace tarnwick {
namespace {

// Objects outlive the threads that used them and are lent again; two
// borrowers at once never share one.
TEST(KeptObjects, LentOneAtATimeAndKeptPastTheThreadsThatUsedThem) {
  KeptObjects<std::unique_ptr<int>> kept;
  int* first = nullptr;
  std::thread([&] {
    auto lease = kept.take();
    ASSERT_FALSE(*lease);
    *lease = std::make_unique<int>(7);
    first = lease->get();
  }).join();

  auto again = kept.take();
  ASSERT_TRUE(*again);
  EXPECT_EQ(again->get(), first);
  EXPECT_EQ(**again, 7);
  auto second = kept.take();
  EXPECT_FALSE(*second);

  // Many threads that end while borrowing leave only as many objects as
  // were in use at once.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&kept] {
      for (int round = 0; round < 100; ++round) {
        auto lease = kept.take();
        if (!*lease) *lease = std::make_unique<int>(0);
        ++**lease;
      }
    });
  for (auto& t : threads) t.join();
  std::set<int*> seen;
  int uses = 0;
  std::vector<KeptObjects<std::unique_ptr<int>>::Lease> leases;
  for (int i = 0; i < 9; ++i) {
    leases.push_back(kept.take());
    if (!*leases.back()) continue;
    EXPECT_TRUE(seen.insert(leases.back()->get()).second);
    uses += **leases.back();
  }
  EXPECT_GE(seen.size(), 1u);
  EXPECT_LE(seen.size(), 8u);
  EXPECT_EQ(uses, 800);
}

} // namespace
} // namespace tarnwick
