// verify_installation over a 1 GiB installed version against one
// single-core OpenSSL SHA-256 pass over the same files.
//
// verify_installation hashes up to four files at once; the error it reports
// is still the first in release order, as a sequential check would find.

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "install/bench_support.hpp"
#include "install/verification.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr std::size_t file_count = 64;
constexpr std::size_t file_size = std::size_t{16} << 20; // 64 x 16 MiB = 1 GiB

bench::InstalledTree* tree = nullptr;
double baseline_seconds = 0;
double verify_seconds = 0;

void BM_Sha256Pass(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto digests = bench::sha256_pass(tree->folder, tree->manifest);
    benchmark::DoNotOptimize(digests);
    baseline_seconds = bench::seconds_since(start);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(file_count * file_size));
}

void BM_VerifyInstallation(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto status = install::verify_installation(tree->folder, tree->manifest,
                                               [](const fs::path&) -> Status { return {}; });
    verify_seconds = bench::seconds_since(start);
    if (!status) state.SkipWithError(status.error().full_text().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(file_count * file_size));
}

BENCHMARK(BM_Sha256Pass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyInstallation)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  const fs::path folder = fs::temp_directory_path() / "tarnwick-verify-bench";
  fs::remove_all(folder);
  bench::InstalledTree installed = bench::make_installed_tree(folder / "package", file_count, file_size);
  tree = &installed;
  // Both runs read from the page cache: warm it once.
  (void)bench::sha256_pass(installed.folder, installed.manifest);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(folder);

  std::printf(
      "verify_installation hashes files in parallel (up to 4 threads; first error in release order)\n");
  std::printf("sha256 pass: %.3f s (%.0f MiB/s), verify_installation: %.3f s (%.0f MiB/s)\n",
              baseline_seconds, 1024 / baseline_seconds, verify_seconds, 1024 / verify_seconds);
  std::printf("ratio (sha256 pass time / verify time): %.2fx\n", baseline_seconds / verify_seconds);
  return 0;
}
