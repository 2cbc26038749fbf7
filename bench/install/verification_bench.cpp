// verify_installation against one single-core OpenSSL SHA-256 pass over the
// same files, twice:
//   verify_parallel: a 1 GiB version of 64 files, which verify_installation
//     hashes with up to four threads (the error reported is still the first
//     in release order, as a sequential check would find);
//   verify_single_core: one file of 1 GiB, which only one thread can hash.
// Both read from the page cache; subject and baseline alternate.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "install/bench_support.hpp"
#include "install/verification.hpp"
#include "ratio.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

bench::Comparison compare(const bench::InstalledTree& tree, int rounds) {
  const auto verify = [&tree] {
    auto status = install::verify_installation(tree.folder, tree.manifest,
                                               [](const fs::path&) -> Status { return {}; });
    if (!status) {
      std::fprintf(stderr, "%s\n", status.error().full_text().c_str());
      std::exit(1);
    }
  };
  const auto baseline = [&tree] { (void)bench::sha256_pass(tree.folder, tree.manifest); };
  baseline(); // warm the page cache
  verify();
  return bench::alternate(rounds, verify, baseline);
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = bench::make_run_folder("verify-bench");
  std::vector<bench::RatioLine> lines;
  {
    const auto tree = bench::make_installed_tree(folder / "package", 64, std::size_t{16} << 20);
    std::printf("verify_installation, 64 files of 16 MiB (up to 4 threads), %d rounds:\n", rounds);
    const auto c = compare(tree, rounds);
    bench::print_times("verify_installation", c.subject, 1024);
    bench::print_times("baseline SHA-256 pass", c.baseline, 1024);
    lines.push_back(bench::ratio_of("verify_parallel", bench::Goal::at_least, 3, c));
    fs::remove_all(folder / "package");
  }
  {
    const auto tree = bench::make_installed_tree(folder / "package", 1, std::size_t{1} << 30);
    std::printf("verify_installation, one file of 1 GiB (one thread), %d rounds:\n", rounds);
    const auto c = compare(tree, rounds);
    bench::print_times("verify_installation", c.subject, 1024);
    bench::print_times("baseline SHA-256 pass", c.baseline, 1024);
    lines.push_back(bench::ratio_of("verify_single_core", bench::Goal::at_least, 0.95, c));
    fs::remove_all(folder);
  }
  bench::print_ratio_lines(lines);
  return 0;
}
