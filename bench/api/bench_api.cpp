// Block fetches through the service client against the loopback test
// service: one thread and four threads on the client's warm connections,
// against the same fetch on a fresh client (new connection and TLS
// handshake) every time as the baseline.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/client.hpp"
#include "api/requests.hpp"
#include "support/test_service.hpp"

namespace tarnwick::api {
namespace {

constexpr std::size_t block_size = 1 << 20;

// Shared by both benchmarks and built once. The client is declared after the service, so it is
// destroyed first and never outlives the server it talks to.
struct Setup {
  test::TestService service;
  release::Block block;
  config::BuildConfig config;
  std::optional<ApiClient> client;

  Setup() {
    std::string bytes(block_size, '\0');
    // The shift changes the pattern every 128 bytes; i * 131 alone would repeat every 256. Byte
    // 128 becomes 128 ^ 1 = 129.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 7));
    block = release::Block{test::test_sha256_hex(bytes), block_size, block_size};
    service.add_blocks({{block.hash, bytes}});
    test::Account account;
    account.email = "bench@example.com";
    account.password = "pw";
    account.display_name = "Bench";
    service.add_account(account);
    config.environment = "bench";
    config.channel = "bench";
    client.emplace(make());
  }

  // Signs the client in without a login request: the session comes straight from the service
  // object. The fresh-connection benchmark calls this inside its timed loop, so building the
  // client counts there.
  ApiClient make() {
    service.trust_in_process();
    ClientOptions o;
    o.api_base = service.base_url();
    o.download_base = service.base_url();
    auto c = build_api_client(config, Language::de, o, platform::system_seams());
    if (!c) throw std::runtime_error(c.error().full_text());
    auto issued = service.issue_session("bench@example.com");
    c->session_slot().put(Session{issued.access_token, issued.refresh_token, issued.expires_at, {}});
    return std::move(*c);
  }
};

// Built on the first call, which both benchmarks make before their timed loop, so this cost stays
// out of the results.
Setup& setup() {
  static Setup s;
  return s;
}

void BM_FetchBlockWarm(benchmark::State& state) {
  Setup& s = setup();
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        for (int i = 0; i < 8; ++i)
          if (!fetch_block(*s.client, s.block)) ++failures;
      });
    for (auto& t : pool) t.join();
    if (failures) state.SkipWithError("fetch failed");
  }
  // Each thread fetches 8 blocks, so an iteration moves 8 MiB with one thread and 32 MiB with
  // four.
  state.SetBytesProcessed(state.iterations() * threads * 8 * static_cast<std::int64_t>(block_size));
}
// Real time, because the fetching happens on pool threads, whose processor time the benchmark
// thread's own clock would miss.
BENCHMARK(BM_FetchBlockWarm)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FetchBlockFreshConnection(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) {
      // Destroyed at the end of each pass, so no connection carries over to the next fetch.
      ApiClient fresh = s.make();
      if (!fetch_block(fresh, s.block)) state.SkipWithError("fetch failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * 8 * static_cast<std::int64_t>(block_size));
}
BENCHMARK(BM_FetchBlockFreshConnection)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarnwick::api

BENCHMARK_MAIN();
