// build_update_plan for an unchanged 1 GiB installed version (every block is
// found in place and proven) against one single-core OpenSSL SHA-256 pass
// over the same files: with 1 MiB blocks, and with 32 KiB blocks
// (planning_small_blocks), where the cost per block shows. Then the plan of a
// fresh install of the same release with nothing stored (no goal of its
// own), where only the look for stored blocks costs.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "install/assembly.hpp"
#include "install/bench_support.hpp"
#include "ratio.hpp"
#include "support/release_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

constexpr std::size_t file_count = 64;
constexpr std::size_t file_size = std::size_t{16} << 20; // 64 x 16 MiB = 1 GiB

// A fresh install's plan of the release: no installed version, and a blocks
// folder that is missing or empty.
void measure_fresh(const fs::path& folder, const release::Manifest& manifest, const std::string& envelope,
                   const config::BuildConfig& config, int rounds) {
  std::size_t blocks = 0;
  for (const auto& file : manifest.files) blocks += file.blocks.size();
  install::Installation installation;
  installation.root = folder / "Fresh";
  installation.marker = "test-alpha-windows-x64:game";
  for (const bool folders : {false, true}) {
    if (folders && !install::create_install_folders(installation)) {
      std::fprintf(stderr, "cannot create the installation folders\n");
      std::exit(1);
    }
    bench::Rounds times;
    for (int i = 0; i < rounds; ++i)
      times.seconds.push_back(bench::time_run([&] {
        auto p = install::build_update_plan(manifest, envelope, store::Component::game, config, installation,
                                            std::nullopt);
        if (!p || p->blocks.size() != blocks) {
          std::fprintf(stderr, "%s\n",
                       p ? "a fresh install should download every block" : p.error().full_text().c_str());
          std::exit(1);
        }
      }));
    std::printf("build_update_plan, fresh install of %zu blocks, %s: %.2f us per block (median)\n", blocks,
                folders ? "empty blocks folder" : "no installation folder yet",
                times.median() * 1e6 / static_cast<double>(blocks));
    bench::print_times("build_update_plan, fresh", times);
  }
  fs::remove_all(installation.root);
}

bench::RatioLine measure(const fs::path& folder, std::size_t block_size, int rounds, const char* name) {
  const auto tree = bench::make_installed_tree(folder / "installed", file_count, file_size, block_size);
  const auto key = test_support::make_key_pair("bench");
  const std::string envelope = test_support::sign_manifest(tree.manifest, key);
  config::BuildConfig config;
  config.environment = "test";
  config.channel = "alpha";
  config.release_keys = test_support::key_table(key);
  install::Installation installation;
  installation.root = folder / "Spiel";
  installation.marker = "test-alpha-windows-x64:game";

  const auto plan = [&] {
    auto p = install::build_update_plan(tree.manifest, envelope, store::Component::game, config, installation,
                                        install::InstalledVersion{tree.folder, envelope});
    if (!p || !p->blocks.empty()) {
      std::fprintf(stderr, "%s\n",
                   p ? "the unchanged version should need no download" : p.error().full_text().c_str());
      std::exit(1);
    }
  };
  const auto baseline = [&] { (void)bench::sha256_pass(tree.folder, tree.manifest); };
  baseline(); // warm the page cache
  plan();
  std::printf("build_update_plan, 1 GiB unchanged, %zu KiB blocks, %d rounds:\n", block_size / 1024, rounds);
  const auto c = bench::alternate(rounds, plan, baseline);
  bench::print_times("build_update_plan", c.subject, 1024);
  bench::print_times("baseline SHA-256 pass", c.baseline, 1024);
  measure_fresh(folder, tree.manifest, envelope, config, rounds);
  fs::remove_all(folder / "installed");
  fs::remove_all(installation.root);
  return bench::ratio_of(name, bench::Goal::at_least, 0.85, c);
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = bench::make_run_folder("planning-bench");
  const auto large = measure(folder, std::size_t{1} << 20, rounds, "planning_1mib_blocks");
  std::printf("with 1 MiB blocks: ratio min %.3g, median %.3g (no goal of its own)\n", large.ratios.min(),
              large.ratios.median());
  const auto small = measure(folder, std::size_t{32} << 10, rounds, "planning_small_blocks");
  fs::remove_all(folder);
  bench::print_ratio_lines({small});
  return 0;
}
