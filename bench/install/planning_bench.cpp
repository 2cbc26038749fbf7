// build_update_plan for an unchanged 1 GiB installed version (every block is
// found in place and proven) against one single-core OpenSSL SHA-256 pass
// over the same files.

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "install/assembly.hpp"
#include "install/bench_support.hpp"
#include "support/release_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr std::size_t file_count = 64;
constexpr std::size_t file_size = std::size_t{16} << 20; // 64 x 16 MiB = 1 GiB

struct Setup {
  bench::InstalledTree tree;
  std::string envelope;
  config::BuildConfig config;
  install::Installation installation;
};
Setup* setup = nullptr;
double baseline_seconds = 0;
double plan_seconds = 0;

void BM_Sha256Pass(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto digests = bench::sha256_pass(setup->tree.folder, setup->tree.manifest);
    benchmark::DoNotOptimize(digests);
    baseline_seconds = bench::seconds_since(start);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(file_count * file_size));
}

void BM_BuildUpdatePlan(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto plan = install::build_update_plan(setup->tree.manifest, setup->envelope, store::Component::game,
                                           setup->config, setup->installation,
                                           install::InstalledVersion{setup->tree.folder, setup->envelope});
    plan_seconds = bench::seconds_since(start);
    if (!plan) {
      state.SkipWithError(plan.error().full_text().c_str());
    } else if (!plan->blocks.empty()) {
      state.SkipWithError("the unchanged version should need no download");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(file_count * file_size));
}

BENCHMARK(BM_Sha256Pass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildUpdatePlan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  const fs::path folder = fs::temp_directory_path() / "tarnwick-planning-bench";
  fs::remove_all(folder);
  Setup s;
  s.tree = bench::make_installed_tree(folder / "installed", file_count, file_size);
  const auto key = test_support::make_key_pair("bench");
  s.envelope = test_support::sign_manifest(s.tree.manifest, key);
  s.config.environment = "test";
  s.config.channel = "alpha";
  s.config.release_keys = test_support::key_table(key);
  s.installation.root = folder / "Spiel";
  s.installation.marker = "test-alpha-windows-x64:game";
  setup = &s;
  (void)bench::sha256_pass(s.tree.folder, s.tree.manifest); // warm the page cache

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(folder);

  std::printf("sha256 pass: %.3f s (%.0f MiB/s), build_update_plan: %.3f s (%.0f MiB/s)\n", baseline_seconds,
              1024 / baseline_seconds, plan_seconds, 1024 / plan_seconds);
  std::printf("ratio (sha256 pass time / planning time): %.2fx\n", baseline_seconds / plan_seconds);
  return 0;
}
