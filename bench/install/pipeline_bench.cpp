// Install of a release of 256 distinct 1 MiB blocks from the HTTPS test
// service on loopback (download_blocks with its four threads: fetch, decode,
// verify, store atomically) against one single-core serial pass of
// ZSTD_decompress + SHA-256 over the same blocks in memory.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zstd.h>

#include "api/client.hpp"
#include "api/requests.hpp"
#include "files/file_rules.hpp"
#include "install/bench_support.hpp"
#include "install/download.hpp"
#include "release/block.hpp"
#include "support/release_builder.hpp"
#include "support/test_service.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr std::size_t block_count = 256;
constexpr std::size_t block_size = std::size_t{1} << 20;

struct Setup {
  test_support::BuiltRelease release;
  install::UpdatePlan plan;
  install::Installation installation;
  api::ApiClient* client = nullptr;
};
Setup* setup = nullptr;
double baseline_seconds = 0;
double pipeline_seconds = 0;
std::uint64_t pipeline_peak_growth = 0;

// Text-like content: compressible, so that unpacking is real work.
std::string block_content(std::mt19937_64& random) {
  static const char* words[] = {"drift", "march", "ember", "meadow", "tarn",  "wick", "stone", "river",
                                "north", "gale",  "ash",   "vale",   "crown", "tide", "fern",  "hollow"};
  std::string out;
  out.reserve(block_size);
  while (out.size() < block_size) {
    out += words[random() % 16];
    out += (random() % 7 == 0) ? '\n' : ' ';
    if (random() % 5 == 0) out += std::to_string(random() % 100000);
  }
  out.resize(block_size);
  return out;
}

void BM_SerialDecompressAndHash(benchmark::State& state) {
  for (auto _ : state) {
    std::string out(block_size, '\0');
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [hash, frame] : setup->release.blocks) {
      const std::size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
      if (ZSTD_isError(n)) state.SkipWithError("zstd");
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
      EVP_DigestUpdate(ctx.get(), out.data(), n);
      EVP_DigestFinal_ex(ctx.get(), digest, &length);
      benchmark::DoNotOptimize(digest);
    }
    baseline_seconds = bench::seconds_since(start);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(block_count * block_size));
}

void BM_DownloadBlocks(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove_all(setup->installation.root);
    install::StopRequest stop{0};
    // Resident memory is sampled after every stored block.
    const std::uint64_t before = bench::resident_bytes();
    std::atomic<std::uint64_t> highest{before};
    const auto start = std::chrono::steady_clock::now();
    auto status = install::download_blocks(
        setup->plan, setup->installation,
        [](const release::Block& block) { return api::fetch_block(*setup->client, block); }, stop,
        [&highest](install::ProgressPayload) {
          const std::uint64_t now = bench::resident_bytes();
          std::uint64_t seen = highest.load();
          while (now > seen && !highest.compare_exchange_weak(seen, now)) {}
        });
    pipeline_seconds = bench::seconds_since(start);
    pipeline_peak_growth = highest.load() - before;
    if (!status) state.SkipWithError(status.error().full_text().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(block_count * block_size));
}

// One stage of the pipeline alone, over all blocks with four threads, to
// show where the time of the whole goes.
template <class Stage> double four_threads(Stage stage) {
  std::atomic<std::size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < setup->plan.blocks.size();)
          stage(setup->plan.blocks[i]);
      });
  }
  return bench::seconds_since(start);
}

BENCHMARK(BM_SerialDecompressAndHash)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadBlocks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  const fs::path folder = fs::temp_directory_path() / "tarnwick-pipeline-bench";
  fs::remove_all(folder);
  fs::create_directories(folder);

  std::mt19937_64 random(11);
  test_support::ReleaseSpec recipe;
  recipe.channel = "internal";
  std::string program;
  for (std::size_t i = 0; i < 16; ++i) program += block_content(random);
  recipe.files["Driftmarch.exe"] = program;
  for (std::size_t f = 1; f < 16; ++f) {
    std::string content;
    for (std::size_t i = 0; i < 16; ++i) content += block_content(random);
    recipe.files["data/pack" + std::to_string(f) + ".pak"] = content;
  }
  const auto key = test_support::make_key_pair("bench");
  Setup s;
  s.release = test_support::build_release(recipe, key);

  test::TestService service;
  test::Account account;
  account.email = "bench@example.com";
  account.password = "pw";
  account.display_name = "Bench";
  service.add_account(account);
  for (const auto& [hash, bytes] : s.release.blocks) service.add_block(hash, bytes);
  service.trust_in_process();

  config::BuildConfig config;
  config.environment = "dev";
  config.channel = "internal";
  api::ClientOptions options;
  options.api_base = service.base_url();
  options.download_base = service.base_url();
  auto client = api::build_api_client(config, tarnwick::Language::de, options);
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().full_text().c_str());
    return 1;
  }
  const auto issued = service.issue_session("bench@example.com");
  client->session_slot().put(api::Session{issued.access_token, issued.refresh_token, issued.expires_at, {}});
  s.client = &*client;

  s.plan.manifest = s.release.manifest;
  s.plan.envelope = s.release.envelope;
  for (const auto& file : s.release.manifest.files) s.plan.stored += file.size;
  s.installation.root = folder / "Spiel";
  s.installation.marker = "dev-internal-windows-x64:game";
  s.plan = install::plan_download(std::move(s.plan), s.installation);
  setup = &s;

  fs::create_directories(folder / "stage");
  const double fetch_only =
      four_threads([](const release::Block& b) { (void)api::fetch_block(*setup->client, b); });
  const double decode_only = four_threads(
      [](const release::Block& b) { (void)release::decode_block(b, setup->release.blocks.at(b.hash)); });
  const double store_only = four_threads([&folder](const release::Block& b) {
    (void)files::write_file_atomically(folder / "stage" / b.hash, setup->release.blocks.at(b.hash));
  });

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(folder);

  std::uint64_t compressed = 0;
  for (const auto& [hash, bytes] : s.release.blocks) compressed += bytes.size();
  std::printf("blocks: %zu of 1 MiB, %.1f MiB compressed\n", s.release.blocks.size(), compressed / 1048576.0);
  std::printf("serial zstd + sha256: %.3f s (%.0f MiB/s unpacked)\n", baseline_seconds,
              256 / baseline_seconds);
  std::printf("download_blocks (4 threads, HTTPS loopback, stored with fsync): %.3f s (%.0f MiB/s unpacked, "
              "%.0f MiB/s compressed)\n",
              pipeline_seconds, 256 / pipeline_seconds, compressed / 1048576.0 / pipeline_seconds);
  std::printf("stages alone with 4 threads: fetch %.3f s, decode and verify %.3f s, atomic store %.3f s\n",
              fetch_only, decode_only, store_only);
  std::printf("highest resident growth during the download: %.1f MiB (service and client in one process)\n",
              pipeline_peak_growth / 1048576.0);
  std::printf("ratio (serial time / pipeline time): %.2fx\n", baseline_seconds / pipeline_seconds);
  return 0;
}
