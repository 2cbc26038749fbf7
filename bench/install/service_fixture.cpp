/*
 * Sets up a loopback service holding a generated release, with a signed-in client for it, and
 * provides the serial work that downloads are timed against. Content is generated and built into a
 * release first; its blocks then go to the service, and after that a client is built for the
 * service's address. The baseline reads the same block map that filled the service, so both sides
 * handle the same compressed bytes.
 */
#include "install/service_fixture.hpp"

#include <cstdio>
#include <random>
#include <stdexcept>

#include <openssl/evp.h>
#include <zstd.h>

namespace tarnwick::bench {

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

// Text-like content: compressible, so that unpacking is real work.
std::string block_content(std::mt19937_64& random) {
  static const char* words[] = {"drift", "march", "ember", "meadow", "tarn",  "wick", "stone", "river",
                                "north", "gale",  "ash",   "vale",   "crown", "tide", "fern",  "hollow"};
  std::string out;
  // The last round starts below block_size and adds at most a six-letter word, a separator and
  // five digits, 12 bytes in all, so the string never outgrows this reserve.
  out.reserve(block_size + 32);
  while (out.size() < block_size) {
    out += words[random() % 16];
    out += (random() % 7 == 0) ? '\n' : ' ';
    if (random() % 5 == 0) out += std::to_string(random() % 100000);
  }
  out.resize(block_size);
  return out;
}

} // namespace

ServedRelease serve_release(const std::filesystem::path& folder, std::size_t files,
                            std::size_t blocks_per_file) {
  // One seeded generator runs through all files, so their contents differ from each other while
  // every run gets the same text.
  std::mt19937_64 random(11);
  test_support::ReleaseRecipe recipe;
  recipe.channel = "internal";
  for (std::size_t f = 0; f < files; ++f) {
    std::string content;
    content.reserve(blocks_per_file * block_size);
    for (std::size_t i = 0; i < blocks_per_file; ++i) content += block_content(random);
    recipe.files[f == 0 ? std::string("Driftmarch.exe") : "data/pack" + std::to_string(f) + ".pak"] =
        std::move(content);
  }
  const auto key = test_support::make_key_pair("bench");
  ServedRelease s;
  s.release = test_support::build_release(recipe, key);
  // The unpacked copies are dropped here so that they do not sit in memory during the benchmarks.
  recipe.files.clear();
  s.release.files.clear(); // only the blocks are served

  s.service = std::make_unique<test::TestService>();
  test::Account account;
  account.email = "bench@example.com";
  account.password = "pw";
  account.display_name = "Bench";
  s.service->add_account(account);
  for (const auto& [hash, bytes] : s.release.blocks) {
    s.service->add_block(hash, bytes);
    s.compressed_bytes += bytes.size();
  }
  // Counted from the manifest, since the plain contents are gone by now: 64 files of 16 MiB give 1
  // GiB.
  for (const auto& file : s.release.manifest.files) s.unpacked_bytes += file.size;
  s.service->trust_in_process();

  config::BuildConfig config;
  config.environment = "dev";
  config.channel = "internal";
  api::ClientOptions options;
  options.api_base = s.service->base_url();
  options.download_base = s.service->base_url();
  auto client = api::build_api_client(config, tarnwick::Language::de, options, platform::system_seams());
  if (!client) throw std::runtime_error(client.error().full_text());
  const auto issued = s.service->issue_session("bench@example.com");
  client->session_slot().put(api::Session{issued.access_token, issued.refresh_token, issued.expires_at, {}});
  s.client.emplace(std::move(*client));

  // Only the path is set; this function does not create the folder.
  s.installation.root = folder / "Spiel";
  s.installation.marker = "dev-internal-windows-x64:game";
  return s;
}

void serial_decompress_and_hash(const ServedRelease& served) {
  // Static, so that only the first call pays for the buffer; two threads must not run this
  // function at once.
  static std::string out(block_size, '\0');
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (const auto& [hash, frame] : served.release.blocks) {
    // n is the unpacked size, and only that many bytes are hashed. A frame that needs more than
    // block_size bytes ends in the throw below.
    const std::size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    if (ZSTD_isError(n)) throw std::runtime_error("zstd");
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx.get(), out.data(), n);
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    if (length == 0) throw std::runtime_error("sha256");
  }
}

} // namespace tarnwick::bench
