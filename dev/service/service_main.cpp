// The local development service of a development build: the game service
// and the download service on https://*.localhost:<port>, with the build's
// own keys. See the usage text below.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/build_config.hpp"
#include "dev/service/catalog.hpp"
#include "dev/service/demo_game.hpp"
#include "dev/service/trust.hpp"
#include "support/test_service.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarnwick::dev {
namespace {

constexpr const char* usage = R"(usage: tarnwick-dev-service --data <folder> [options]

Serves signed start data, a demo account, news, and signed game and
launcher releases for this development build. Everything it keeps (releases,
the demo game folders, the request log, the state file) lives in <folder>.

  --publish-game-update       publish a newer game release at start
  --publish-launcher-update   publish the newer launcher release at start
  --hanging-launcher          the newer launcher release holds a launcher that
                              never confirms its start (the helper rolls back)

While <folder>/hold-blocks exists, block downloads wait; a number in it
lets that many blocks through first (each one counts it down). The request
log <folder>/requests.log has one JSON line per answer, and one with "held"
when a block request starts waiting.

While it runs:
  kill -USR1 <pid>   publishes a newer game release
  kill -USR2 <pid>   publishes the newer launcher release
  kill -TERM <pid>   (or Ctrl+C) stops the service
)";

constexpr const char* demo_email = "demo@tarnwick.localhost";
constexpr const char* demo_password = "Tarnwick-Demo-2026";
constexpr std::uint64_t day_ms = 24ull * 60 * 60 * 1000;

struct Options {
  fs::path data;
  bool publish_game = false;
  bool publish_launcher = false;
  bool hanging_launcher = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A "--data" without a value fails this test, matches no other option and ends in the usage
    // text.
    if (a == "--data" && i + 1 < argc) {
      // Made absolute because paths below this folder are handed to other programs, in
      // service.json and in the game's text file, and must not depend on their working directory.
      options.data = fs::absolute(argv[++i]);
    } else if (a == "--publish-game-update") {
      options.publish_game = true;
    } else if (a == "--publish-launcher-update") {
      options.publish_launcher = true;
    } else if (a == "--hanging-launcher") {
      options.hanging_launcher = true;
    } else {
      return std::nullopt;
    }
  }
  if (options.data.empty()) return std::nullopt;
  return options;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rename swaps the whole file at once, so a program polling service.json reads either the
// former state or the new one, not a half-written mix.
void write_renamed(const fs::path& file, const std::string& bytes) {
  const fs::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, file);
}

// Appends one JSON line per answered request.
class RequestLog {
public:
  // Truncating starts the log afresh with each run of the service.
  explicit RequestLog(const fs::path& file) : out_(file, std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot write " + file.string());
  }
  void add(const test::RecordedRequest& request, int status) {
    write({{"method", request.method}, {"path", request.path}, {"status", status}});
  }
  void held(const test::RecordedRequest& request) {
    write({{"method", request.method}, {"path", request.path}, {"held", true}});
  }

private:
  // The lock keeps lines whole when requests are logged from different threads, and the flush lets
  // a reader of the file see each line at once.
  void write(const json& line) {
    std::lock_guard lock(mutex_);
    out_ << line.dump() << '\n';
    out_.flush();
  }

  std::mutex mutex_;
  std::ofstream out_;
};

// Joins the catalog, the keys and the HTTPS test service. prepare_releases() comes first, because
// write_state() and print_releases() use the latest release of both components without a null
// check. start() then opens the log and the service, and later publications reach the running
// service through serve_latest().
class DevService {
public:
  DevService(Options options, DevTrust trust, config::BuildConfig config)
      : options_(std::move(options)), trust_(std::move(trust)), config_(std::move(config)),
        catalog_(options_.data / "releases", trust_.release_key, config_.channel) {}

  // The first run publishes game release 1; later runs publish another only if the game program
  // was rebuilt. The launcher goes back to the base files at each start: if the last run ended
  // with the newer launcher as sequence 2, this one publishes the base version as sequence 3,
  // since sequences only rise.
  void prepare_releases() {
    const bool game_rebuilt = refresh_signed_game();
    if (!catalog_.latest("game") || game_rebuilt) publish_game();
    // A fresh launcher of this build must find itself current, so the
    // launcher release is always the build's own program files.
    const auto base = launcher_files(base_folder(), base_folder());
    publish_launcher(base_version, base);
  }

  void start() {
    test::TestServiceOptions service_options;
    service_options.port = TARNWICK_DEV_PORT;
    service_options.observer = [this](const test::RecordedRequest& r, int status) { log_->add(r, status); };
    // Only block downloads pass the gate, so envelopes, news and sign-in still answer while
    // downloads are held. Both hooks capture this, so the object must stay where it is once
    // started.
    service_options.before_answer = [this](const test::RecordedRequest& r) {
      if (r.method == "GET" && r.path.starts_with("/v1/blocks/")) pass_block_gate(r);
    };
    // Opened before the service exists, because the hooks above use log_ without checking it.
    log_.emplace(options_.data / "requests.log");
    try {
      service_.emplace(std::move(service_options));
    } catch (const std::exception&) {
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(TARNWICK_DEV_PORT) +
                               " (is another development service running?)");
    }
    test::Account demo;
    demo.email = demo_email;
    demo.password = demo_password;
    demo.display_name = "Demo";
    service_->add_account(demo);
    set_news();
    service_->set_bootstrap(signed_bootstrap());
    // An earlier run leaves its copy at this path, and without the overwrite option copy_file
    // would fail on it.
    fs::copy_file(service_->ca_file(), ca_file(), fs::copy_options::overwrite_existing);
    // The releases from prepare_releases() are handed over here, as serve_latest() did nothing
    // while service_ was empty.
    serve_latest();
  }

  // The catalog's next sequence doubles as the demo release number, so version and data follow
  // from it: sequence 3 gives version 1.0.2 with world block 1 rewritten, since (3 - 2) % 5 = 1.
  void publish_game() {
    const unsigned release = static_cast<unsigned>(catalog_.next_sequence("game"));
    GameFolderInputs inputs{read_bytes(signed_game_file()), options_.data / "game-launch.json",
                            options_.data / "game-exit"};
    const std::string version = demo_game_version(release);
    test_support::ReleaseRecipe recipe;
    recipe.component = "game";
    recipe.version = version;
    recipe.build = release;
    recipe.min_launcher = base_version;
    // Each version has its own subfolder because write_game_folder() deletes its target first;
    // pointed at "game" itself it would remove the signed program and its digest. The recipe takes
    // the files as read back from disk.
    recipe.files = write_game_folder(options_.data / "game" / version, demo_game_files(release, inputs));
    catalog_.publish(std::move(recipe));
    serve_latest();
  }

  // A hanging release swaps only the launcher; the update helper still comes from the newer
  // version's folder, so a working helper is there to roll back. Asking again publishes nothing
  // while this release is the latest, because publish_launcher() finds equal digests.
  void publish_launcher_update() {
    const fs::path next = programs_folder() / next_version;
    const fs::path launcher = options_.hanging_launcher ? programs_folder() / "hang" : next;
    publish_launcher(next_version, launcher_files(launcher, next));
  }

  // run() calls this after the start and again after each switch, so a script can wait for a
  // sequence in service.json to rise.
  void write_state() const {
    json state = {{"pid", ::getpid()},
                  {"port", TARNWICK_DEV_PORT},
                  {"apiUrl", config::api_base_url(config_)},
                  {"caFile", ca_file().string()},
                  {"requestLog", (options_.data / "requests.log").string()},
                  {"launchRecord", (options_.data / "game-launch.json").string()},
                  {"gameExitMarker", (options_.data / "game-exit").string()},
                  {"account", {{"email", demo_email}, {"password", demo_password}}}};
    // Both pointers are set once prepare_releases() has run; before that, latest() could return
    // null here.
    for (const char* component : {"game", "launcher"}) {
      const Publication* p = catalog_.latest(component);
      state[component] = {{"version", p->version},
                          {"sequence", p->sequence},
                          {"blocks", p->blocks},
                          {"newBlocks", p->new_blocks}};
    }
    write_renamed(options_.data / "service.json", state.dump(2) + "\n");
  }

  void print_start() const {
    std::cout << "Tarnwick development service on " << config::api_base_url(config_) << " (also "
              << config::download_base_url(config_) << ")\n"
              << "Demo account: " << demo_email << "  password: " << demo_password << "\n"
              << "Certificate authority (SSL_CERT_FILE): " << ca_file().string() << "\n";
    print_releases();
    std::cout << "Switches: kill -USR1 " << ::getpid() << " publishes a newer game release, kill -USR2 "
              << ::getpid() << " the launcher " << next_version
              << (options_.hanging_launcher ? " (one that never confirms)" : "") << "\n"
              << std::flush;
  }

  void print_releases() const {
    const Publication* game = catalog_.latest("game");
    const Publication* launcher = catalog_.latest("launcher");
    std::cout << "Game release " << game->version << " (sequence " << game->sequence << ", "
              << game->new_blocks << " of " << game->blocks << " blocks new), launcher release "
              << launcher->version << " (sequence " << launcher->sequence << ")\n"
              << std::flush;
  }

  // Ends the service; a held block request is let go first.
  void stop() {
    // Set before the reset, so that a request waiting in pass_block_gate() sees it at its next
    // poll, about 20 ms later, and leaves the loop while the service shuts down.
    stopping_ = true;
    service_.reset();
  }

private:
  static constexpr const char* base_version = TARNWICK_DEV_BASE_VERSION;
  static constexpr const char* next_version = TARNWICK_DEV_NEXT_VERSION;

  static fs::path programs_folder() { return TARNWICK_DEV_PROGRAMS_DIR; }
  static fs::path base_folder() { return programs_folder() / base_version; }
  fs::path ca_file() const { return options_.data / "ca.pem"; }
  fs::path signed_game_file() const { return options_.data / "game" / "Driftmarch.exe"; }

  // Signs the built stand-in game once and keeps the copy, so every game
  // release carries the same bytes; signs again only after a rebuild.
  bool refresh_signed_game() {
    const std::string program = read_bytes(TARNWICK_DEV_GAME_PROGRAM);
    const fs::path source_digest = options_.data / "game" / "Driftmarch.exe.source";
    const std::string digest = test::test_sha256_hex(program);
    // The stored digest is that of the unsigned program. The signed copy has the signature
    // appended, so its own digest could not be compared with the build's.
    if (fs::exists(signed_game_file()) && fs::exists(source_digest) && read_bytes(source_digest) == digest)
      return false;
    fs::create_directories(signed_game_file().parent_path());
    write_renamed(signed_game_file(), program + test::program_signature(program, trust_.signer));
    // Written after the signed copy: if the run ends between the two writes, the digest is still
    // the old one or absent, and the next start signs again.
    write_renamed(source_digest, digest);
    // Tells prepare_releases() to publish a new game release, as the program's bytes have changed.
    return true;
  }

  // Returns when the block may be sent: the gate file is gone, its number allowed one more, or the
  // service is stopping. With "2" in the file, the first request writes 1 and passes, the second
  // writes 0 and passes, and the third waits until the file is removed or gets a higher number.
  void pass_block_gate(const test::RecordedRequest& request) {
    const fs::path gate = options_.data / "hold-blocks";
    bool logged = false;
    while (!stopping_) {
      {
        // Reading and lowering the number must be one step, or two requests could both read 1 and
        // both pass. The scope ends before the sleep, so a waiting request does not block the
        // others.
        std::lock_guard lock(gate_mutex_);
        std::error_code ec;
        // This overload reports a failed check through ec instead of throwing into the request.
        if (!fs::exists(gate, ec)) return;
        std::ifstream in(gate);
        unsigned long long pass = 0;
        // An empty file or one without a number leaves pass at 0 and so holds every block.
        if (in >> pass && pass > 0) {
          write_renamed(gate, std::to_string(pass - 1));
          return;
        }
      }
      // The flag limits this to one "held" line per request, however many polls follow.
      if (!logged) log_->held(request);
      logged = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static std::map<std::string, std::string> launcher_files(const fs::path& launcher_folder,
                                                           const fs::path& helper_folder) {
    const fs::path launcher = launcher_folder / "TarnwickLauncher.exe";
    const fs::path helper = helper_folder / "TarnwickUpdate.exe";
    // Checked up front so that the error names the build target to run, which the plain read error
    // would not.
    for (const fs::path& file : {launcher, helper})
      if (!fs::exists(file))
        throw std::runtime_error(file.string() + " is missing: build the target tarnwick_development first");
    return {{"TarnwickLauncher.exe", read_bytes(launcher)}, {"TarnwickUpdate.exe", read_bytes(helper)}};
  }

  void publish_launcher(const std::string& version, std::map<std::string, std::string> files) {
    const Publication* latest = catalog_.latest("launcher");
    // Compares contents, not versions: the same files under another version number are not
    // published again. This keeps a restart with an unchanged launcher from using up a sequence.
    if (latest && latest->file_digests == file_digests(files)) return;
    test_support::ReleaseRecipe recipe;
    recipe.component = "launcher";
    recipe.version = version;
    recipe.build = catalog_.next_sequence("launcher");
    recipe.min_launcher = base_version;
    recipe.files = std::move(files);
    catalog_.publish(std::move(recipe));
    serve_latest();
  }

  void serve_latest() {
    if (!service_) return;
    // Blocks go in before the envelopes, so a client that sees the new release can already fetch
    // all its blocks. The catalog's blocks cover earlier releases as well.
    service_->add_blocks(catalog_.blocks());
    for (const char* component : {"game", "launcher"})
      if (const Publication* p = catalog_.latest(component))
        service_->set_release(config_.channel, component, p->envelope);
  }

  // start() makes this once, so the seven days (604,800,000 ms) until expiry count from the start
  // of the service. The URLs come from the same build configuration that print_start() shows.
  std::string signed_bootstrap() const {
    const json payload = {{"apiUrl", config::api_base_url(config_)},
                          {"webUrl", config::web_base_url(config_)},
                          {"gameUrl", config::game_base_url(config_)},
                          {"downloadUrl", config::download_base_url(config_)},
                          {"environment", config_.environment},
                          {"maintenance", false},
                          {"expiresAt", test::test_now_ms() + 7 * day_ms},
                          {"minLauncher", base_version},
                          {"minBuild", 1},
                          {"protocol", 1},
                          {"rules", 1},
                          {"steamOpenId", false},
                          {"revokedReleaseKeys", json::array()}};
    return test_support::sign_envelope(payload.dump(), trust_.bootstrap_key);
  }

  void set_news() {
    // Times are in milliseconds, counted back from now: 3600e3 is one hour and 86400e3 one day, so
    // the news looks recent at every start. Both languages use the same ages.
    const double now = static_cast<double>(test::test_now_ms());
    service_->set_news({
        {"Willkommen bei Driftmarch",
         "Dies ist der lokale Entwicklungsdienst. Melde dich mit dem Demo-Konto an und installiere das "
         "Spiel.",
         now - 3600e3},
        {"Wartung abgeschlossen", "Die Server laufen wieder. Danke für eure Geduld.", now - 2 * 86400e3},
        {"Neue Karte: Nebelhafen", "Eine neue Karte für Teams aus fünf Spielern ist ab heute verfügbar.",
         now - 5 * 86400e3},
    });
    service_->set_english_news({
        {"Welcome to Driftmarch",
         "This is the local development service. Sign in with the demo account and install the game.",
         now - 3600e3},
        {"Maintenance finished", "The servers are back. Thank you for your patience.", now - 2 * 86400e3},
        {"New map: Fog Harbour", "A new map for teams of five players is available from today.",
         now - 5 * 86400e3},
    });
  }

  // Declaration order matters. catalog_ is built from the three members before it, and service_
  // stands last so that it is destroyed first, while the log, the mutex and the flag its hooks use
  // still exist.
  Options options_;
  DevTrust trust_;
  config::BuildConfig config_;
  Catalog catalog_;
  std::optional<RequestLog> log_;
  std::mutex gate_mutex_;
  // Atomic because stop() sets it on the main thread while waiting requests read it.
  std::atomic<bool> stopping_{false};
  std::optional<test::TestService> service_;
};

int run(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << usage;
    // 64 is the customary exit status for wrong usage (EX_USAGE).
    return 64;
  }
  // The switches arrive as signals; every thread started from here on
  // leaves them to the loop below.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
  // A blocked signal stays pending until sigwait() takes it, so a switch sent during the start is
  // acted on later instead of ending the process, which is the default action of SIGUSR1 and
  // SIGUSR2. Several signals of one kind sent meanwhile may count as one.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto config = config::load_build_config();
  if (!config) throw std::runtime_error(config.error().full_text());
  fs::create_directories(options->data);
  DevService service(*options, load_dev_trust(TARNWICK_DEV_TRUST_DIR), *config);
  service.prepare_releases();
  service.start();
  // Published after start(), so these go out as updates on top of the releases from
  // prepare_releases(). write_state() follows, so service.json already names them.
  if (options->publish_game) service.publish_game();
  if (options->publish_launcher) service.publish_launcher_update();
  service.write_state();
  service.print_start();

  for (;;) {
    int signal = 0;
    // Signals are taken one at a time on this thread, so two publications never overlap; one that
    // arrives during a publication waits for the next round.
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal == SIGUSR1) {
      service.publish_game();
    } else if (signal == SIGUSR2) {
      service.publish_launcher_update();
    } else {
      // SIGINT, SIGTERM and SIGHUP all end up here, for an orderly stop.
      break;
    }
    service.write_state();
    service.print_releases();
  }
  service.stop();
  std::cout << "Tarnwick development service stopped\n";
  return 0;
}

} // namespace
} // namespace tarnwick::dev

int main(int argc, char** argv) {
  try {
    // An exception from a publication in the signal loop also ends here, so a failed switch stops
    // the service with status 1.
    return tarnwick::dev::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tarnwick-dev-service: " << e.what() << "\n";
    return 1;
  }
}
