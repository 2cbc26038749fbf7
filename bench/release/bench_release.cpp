// Block decoding and release verification against baselines measured in the
// same run:
//   decode_block over 256 distinct 1 MiB blocks (zstd levels 3 and 19) vs.
//   plain ZSTD_decompress + SHA-256 of the same frames (goal: ratio >= 0.95);
//   verify_manifest of a largest release (4096 files, 32768 blocks) vs. one
//   SHA-256 pass over the same envelope bytes (goal: ratio <= 10).
// Each comparison runs in alternating rounds, ours and the baseline one after
// the other, so that load from other programs on the machine hits both sides
// alike; the ratio lines come last.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zstd.h>

#include "ratio.hpp"
#include "release/base64.hpp"
#include "release/block.hpp"
#include "release/digest.hpp"
#include "release/ed25519.hpp"
#include "release/envelope.hpp"
#include "release/files.hpp"
#include "release/manifest.hpp"
#include "support/release_builder.hpp"

using namespace tarnwick;

namespace {

// One pass over a Frames set covers 256 blocks of 1 MiB, so 256 MiB of unpacked data per timed
// run.
constexpr std::size_t block_count = 256;
constexpr std::size_t block_size = 1 << 20;

// Data that compresses like game assets: tables of slowly varying numbers,
// repeated names and tags, and stretches of noise (already compressed
// textures and sounds).
std::string game_like_block(unsigned seed) {
  // The seed alone fixes the content, so a given seed yields the same block in every run and on
  // any thread.
  std::mt19937_64 rng(seed);
  std::string out;
  out.reserve(block_size + 256);
  static const char* const names[] = {"rock_large", "tree_pine_", "ember_glow", "meadow_grass",
                                      "wall_stone", "banner_red", "footstep_",  "ambient_wind",
                                      "hero_idle",  "door_open"};
  // These carry over from one vertex table to the next within a block, so later tables continue
  // the slow climb of x and y instead of repeating the first.
  float x = 0, y = 0, z = 0;
  while (out.size() < block_size) {
    switch (rng() % 4) {
    case 0: // vertex table
      // Each table is 64 rows of three 4-byte floats, 768 bytes: x climbs by 0 to 0.99 a row, y by
      // exactly 0.5, and z restarts at 0.
      for (int i = 0; i < 64; ++i) {
        x += static_cast<float>(rng() % 100) * 0.01f;
        y += 0.5f;
        z = static_cast<float>(i);
        for (float v : {x, y, z}) out.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
      break;
    case 1: // names and tags
      for (int i = 0; i < 16; ++i) {
        out += names[rng() % 10];
        out += std::to_string(rng() % 50);
        out += '\0';
      }
      break;
    case 2: { // noise
      // n runs from 256 to 1279 and is written in whole 8-byte steps, so n = 257 gives 264 bytes
      // and the longest stretch is 1280.
      std::size_t n = 256 + rng() % 1024;
      for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t r = rng();
        out.append(reinterpret_cast<const char*>(&r), 8);
      }
      break;
    }
    default: // padding
      out.append(64 + rng() % 512, '\0');
    }
  }
  // The last stretch may run past the end, by up to 1279 bytes when noise starts one byte short.
  // The cut makes each block exactly block_size long, which the baseline's fixed output buffer
  // relies on.
  out.resize(block_size);
  return out;
}

// Parallel arrays: blocks[i] holds the digest and the two sizes of the frame in bytes[i]. Index i
// stands for the same unpacked data at both levels.
struct Frames {
  std::vector<release::Block> blocks;
  std::vector<std::string> bytes;
};

struct BlockSet {
  Frames level3, level19;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid
// and running the manifest comparison alone never pays for level 19.
const BlockSet& block_set() {
  static const BlockSet set = [] {
    BlockSet s;
    for (Frames* f : {&s.level3, &s.level19}) {
      // Both vectors get their full size before a thread starts. The workers then only assign to
      // existing elements, which never moves the storage and needs no lock.
      f->blocks.resize(block_count);
      f->bytes.resize(block_count);
    }
    // Level 19 is slow; make the fixture on all cores.
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        // Thread t takes every threads-th block: of 8 threads, thread 3 makes blocks 3, 11, 19 and
        // so on. No two threads share an index.
        for (std::size_t i = t; i < block_count; i += threads) {
          std::string data = game_like_block(static_cast<unsigned>(i) + 1);
          // The digest is taken over the unpacked data, so one value serves the frames of both
          // levels.
          std::string hash = release::sha256_hex(data);
          for (auto [frames, level] : {std::pair{&s.level3, 3}, std::pair{&s.level19, 19}}) {
            // The frame must be stored first, because the next statement reads its compressed size
            // from bytes[i].
            frames->bytes[i] = test_support::compress_block(data, level);
            frames->blocks[i] = release::Block{hash, data.size(), frames->bytes[i].size()};
          }
        }
      });
    // The workers hold references to the local s, so all must have ended before it is returned.
    for (auto& th : pool) th.join();
    return s;
  }();
  return set;
}

std::uint64_t total_compressed(const Frames& f) {
  std::uint64_t n = 0;
  for (const auto& b : f.bytes) n += b.size();
  return n;
}

// A fixed time handed to verify_manifest in place of the clock. The manifest's expires_at is set
// later than this, so the release does not expire however late the benchmark runs.
constexpr std::uint64_t bench_now = 1'767'225'600'000;

// The order of the members matters: keys is initialised from key, so key has to be declared before
// it.
struct LargestRelease {
  test_support::KeyPair key = test_support::key_pair_from_seed("release-bench", std::string(32, 'k'));
  release::KeyTable keys = test_support::key_table(key);
  std::string envelope;
};

// 4096 files of 8 distinct 1 MiB blocks each: 32768 blocks, 32 GiB, the
// largest release the rules allow.
const LargestRelease& largest_release() {
  static const LargestRelease r = [] {
    LargestRelease out;
    release::Manifest m;
    m.component = "game";
    m.channel = "alpha";
    m.platform = "windows-x64";
    m.version = "1.4.2";
    m.sequence = 1200;
    m.build = 88123;
    m.min_launcher = "0.0.5";
    m.min_build = 88000;
    m.expires_at = bench_now + 86'400'000;
    std::mt19937 rng(5);
    // Runs on across all files, so each of the 32768 blocks hashes a different number and gets a
    // digest of its own.
    std::uint64_t counter = 0;
    for (std::size_t i = 0; i < release::max_game_files; ++i) {
      release::ReleaseFile f;
      f.path =
          i == 0 ? "Driftmarch.exe" : fmt::format("Driftmarch_Data/pack_{:02}/asset_{:05}.bundle", i % 37, i);
      // No file contents exist for this release. Digests are made from the path and the counter,
      // which is enough because verify_manifest is given only the envelope.
      f.sha256 = release::sha256_hex(f.path);
      for (int b = 0; b < 8; ++b) {
        std::uint64_t compressed = 300'000 + rng() % 800'000;
        f.blocks.push_back(
            release::Block{release::sha256_hex(std::to_string(counter++)), block_size, compressed});
      }
      // Equals the sum of the eight block sizes above, 8,388,608 bytes; times 4096 files that
      // makes the 32 GiB.
      f.size = 8 * block_size;
      m.files.push_back(std::move(f));
    }
    // Signing comes last, since the signature has to cover the finished manifest.
    out.envelope = test_support::sign_manifest(m, out.key);
    return out;
  }();
  return r;
}

// Ends the program on a failed step, so that an early error is never timed as a fast run.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_release: %s\n", what.c_str());
  std::exit(1);
}

void decode_all(const Frames& f) {
  for (std::size_t i = 0; i < block_count; ++i) {
    auto r = release::decode_block(f.blocks[i], f.bytes[i]);
    if (!r) die(r.error().full_text());
  }
}

volatile unsigned char digest_sink = 0; // keeps the baseline's digests observable

// The least work that proves a block: one-shot decompression into a reused
// buffer and one SHA-256 pass.
void baseline_all(const Frames& f, std::string& out) {
  // The buffer has room for the longest digest OpenSSL can produce; SHA-256 fills 32 bytes of it.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (std::size_t i = 0; i < block_count; ++i) {
    // out.size() is the capacity given to zstd, so the caller must pass a string already
    // block_size long. The string is not resized; n is the length actually written.
    std::size_t n = ZSTD_decompress(out.data(), out.size(), f.bytes[i].data(), f.bytes[i].size());
    if (ZSTD_isError(n)) die("ZSTD_decompress failed");
    EVP_Digest(out.data(), n, digest, &length, EVP_sha256(), nullptr);
    digest_sink = digest_sink ^ digest[0];
  }
}

} // namespace

bench::RatioLine decode_comparison(int rounds);
bench::RatioLine manifest_comparison(int rounds);

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so such an argument, like 0 or a negative count,
  // means one round.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // A second argument "decode" or "manifest" runs that comparison alone.
  const std::string only = argc > 2 ? argv[2] : "";
  std::vector<bench::RatioLine> lines;
  // Each test excludes only the other comparison's name, so an empty or unknown second argument
  // runs both.
  if (only != "manifest") lines.push_back(decode_comparison(rounds));
  if (only != "decode") lines.push_back(manifest_comparison(rounds));
  std::printf("\n");
  bench::print_ratio_lines(lines);
  return 0;
}

bench::RatioLine decode_comparison(int rounds) {
  std::printf("preparing 256 blocks of 1 MiB at zstd levels 3 and 19 ...\n");
  const BlockSet& set = block_set();
  const double unpacked_mib = static_cast<double>(block_count * block_size) / (1 << 20);

  std::vector<bench::RatioLine> decode_lines;
  std::string buffer(block_size, '\0');
  for (auto [level, frames_ptr] : {std::pair{3, &set.level3}, std::pair{19, &set.level19}}) {
    // The lambdas below capture this copy by reference, which is fine because alternate finishes
    // all its calls before the loop moves on.
    const Frames* frames = frames_ptr; // lambdas cannot capture a structured binding in C++20
    std::printf("\ndecode_block, level %d (compressed to %.1f%%), %d rounds:\n", level,
                100.0 * static_cast<double>(total_compressed(*frames)) /
                    static_cast<double>(block_count * block_size),
                rounds);
    decode_all(*frames); // warm caches and allocator
    baseline_all(*frames, buffer);
    const auto c = bench::alternate(
        rounds, [&] { decode_all(*frames); }, [&] { baseline_all(*frames, buffer); });
    bench::print_times("decode_block", c.subject, unpacked_mib);
    bench::print_times("baseline ZSTD_decompress + SHA-256", c.baseline, unpacked_mib);
    // For at_least the ratio is baseline over subject: 190 ms against 200 ms gives 0.95 and just
    // meets the goal.
    decode_lines.push_back(bench::ratio_of("decode_block", bench::Goal::at_least, 0.95, c));
    std::printf("  level %d: ", level);
    bench::print_ratio_summary(decode_lines.back());
  }
  // One line for the goal: the level that does worse.
  return decode_lines[0].value() <= decode_lines[1].value() ? decode_lines[0] : decode_lines[1];
}

bench::RatioLine manifest_comparison(int rounds) {

  std::printf("\npreparing the largest release (4096 files, 32768 blocks) ...\n");
  const LargestRelease& r = largest_release();
  const double envelope_mib = static_cast<double>(r.envelope.size()) / (1 << 20);
  // The rounds are doubled here, so the default 7 becomes 14 for both the alternated runs and the
  // single steps.
  const int manifest_rounds = rounds * 2;
  std::printf("verify_manifest, envelope of %.2f MiB, %d rounds:\n", envelope_mib, manifest_rounds);
  const auto verify_once = [&] {
    auto m = release::verify_manifest(r.envelope, r.keys, "alpha", "game", "windows-x64", 1, bench_now);
    if (!m) die(m.error().full_text());
  };
  const auto sha_once = [&] {
    if (release::sha256_hex(r.envelope).empty()) die("no digest");
  };
  verify_once();
  sha_once();
  const auto manifest = bench::alternate(manifest_rounds, verify_once, sha_once);
  bench::print_times("verify_manifest", manifest.subject, envelope_mib);
  bench::print_times("baseline SHA-256 of the envelope", manifest.baseline, envelope_mib);

  // Where verify_manifest spends its time.
  std::string payload = *release::verify_envelope(r.envelope, r.keys);
  // Each step's input is prepared once, outside the clock, so a step is charged for its own work
  // and not for the steps before it.
  release::Manifest parsed = *release::parse_manifest(payload);
  release::Envelope envelope = *release::parse_envelope(r.envelope);
  std::string key = *release::decode_base64url(r.keys.begin()->second);
  std::string signature = *release::decode_base64url(envelope.signature);
  bench::Rounds steps[5];
  for (int i = 0; i < manifest_rounds; ++i) {
    // The false skips the disk sync before each run, as these steps work on data in memory.
    steps[0].seconds.push_back(bench::time_run([&] { (void)release::parse_envelope(r.envelope); }, false));
    steps[1].seconds.push_back(
        bench::time_run([&] { (void)release::decode_base64url(envelope.payload); }, false));
    steps[2].seconds.push_back(
        bench::time_run([&] { (void)release::detail::verify_ed25519(key, signature, payload); }, false));
    steps[3].seconds.push_back(bench::time_run([&] { (void)release::parse_manifest(payload); }, false));
    steps[4].seconds.push_back(bench::time_run([&] { (void)release::check_manifest_files(parsed); }, false));
  }
  const double payload_mib = static_cast<double>(payload.size()) / (1 << 20);
  std::printf("  steps:\n");
  // Throughput is relative to what a step works from: the envelope's size for the first two, the
  // payload's for the other three.
  bench::print_times("  parse_envelope (JSON reader)", steps[0], envelope_mib);
  bench::print_times("  payload base64", steps[1], envelope_mib);
  bench::print_times("  Ed25519 over the payload (libsodium)", steps[2], payload_mib);
  bench::print_times("  parse_manifest (JSON reader)", steps[3], payload_mib);
  bench::print_times("  check_manifest_files", steps[4], payload_mib);
  // Only the alternated runs enter the ratio; the step times are for information. With at_most it
  // is subject over baseline, so 40 ms against 5 ms gives 8 and meets the goal of 10.
  return bench::ratio_of("verify_manifest", bench::Goal::at_most, 10, manifest);
}
