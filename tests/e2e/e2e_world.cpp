/*
 * Sets up one isolated run and drives it from outside. The World constructor starts a display and
 * the service, then copies the launcher into the scratch folder; start_launcher later runs that
 * copy with an environment pointing at all of these. Page talks to the launcher over a Unix
 * socket, one JSON line each way per connection. The service is steered by signals and a hold
 * file, and observed by reading service.json and requests.log. Waiting for a state goes through
 * wait_until, and the World destructor ends the processes in dependency order.
 */
#include "e2e/e2e_world.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarnwick::e2e {
namespace fs = std::filesystem;
namespace {

const fs::path dev_build = TARNWICK_E2E_DEV_BUILD;
const fs::path screenshot_root = TARNWICK_E2E_SCREENSHOTS;
constexpr const char* dev_scope = "dev-internal-windows-x64";

// Uses the shell's convention: exit(3) gives 3, and an end by SIGKILL (9) gives 128 + 9 = 137.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Writes beside the target and then renames, so a process polling for the file finds either no new
// file or the complete text. The inner block closes the stream before the rename.
void write_renamed(const fs::path& file, const std::string& bytes) {
  const fs::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, file);
}

// Quotes a text as a JavaScript string literal.
std::string js(std::string_view text) { return Json(std::string(text)).dump(); }

} // namespace

// --- processes ---------------------------------------------------------------

Process::Process(const fs::path& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const fs::path& working_folder,
                 const fs::path& log_file, int extra_fd) {
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_text, so that vector must be complete before this
  // loop and stay unchanged until the spawn. The same holds for env_text below.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child carries out these actions in the order they are added. Output must be opened on 1
  // before 2 is made a copy of it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The copy on descriptor 3 has no close-on-exec flag, so a pipe end created with O_CLOEXEC
  // reaches the child as 3 and under no other number.
  if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
  // Being the last action, this leaves a relative log path to be resolved in the caller's folder,
  // but a relative program path in the working folder.
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno.
  if (error != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(error));
}

Process::~Process() { stop(); }

// waitpid hands out a child's status once and frees its pid, so the result is kept in status_ and
// later calls answer from there. While the child runs, WNOHANG makes waitpid return 0 and the
// result stays empty.
std::optional<int> Process::exit_code() {
  if (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = decode(status);
  }
  return status_;
}

bool Process::running() { return !exit_code(); }

// Asks once more after the wait, so the result is empty exactly when the process was still running
// at that last look.
std::optional<int> Process::wait_for_exit(std::chrono::milliseconds limit) {
  wait_until([this] { return !running(); }, limit);
  return exit_code();
}

// Does nothing for a child already reaped, whose pid the system may have given to another process.
// After SIGKILL the wait can block without a limit, because that signal cannot be caught or
// ignored.
void Process::stop() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  if (wait_for_exit(10s)) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  if (::waitpid(pid_, &status, 0) == pid_) status_ = decode(status);
}

// The condition is tested before the clock, so it runs at least once even with a limit of zero.
// The limit is not checked while the condition runs, so a slow condition can overrun it.
// Exceptions from the condition pass through to the caller.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

fs::path program_of(pid_t pid) {
  std::error_code ec;
  fs::path program = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
  if (ec) return {};
  std::string text = program.string();
  // Linux adds this 10-character suffix to the link once the program file is unlinked. Without the
  // cut, a process whose file was replaced, as an update does, would report a path that does not
  // exist.
  if (text.ends_with(" (deleted)")) text.resize(text.size() - 10);
  return text;
}

// The kernel ends each argument with a zero byte, so empty arguments are kept as empty strings. A
// process that is gone reads as empty text and gives an empty list.
std::vector<std::string> arguments_of(pid_t pid) {
  const std::string raw = read_text(fs::path("/proc") / std::to_string(pid) / "cmdline");
  std::vector<std::string> out;
  std::string current;
  for (char c : raw) {
    if (c == '\0') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return out;
}

std::vector<pid_t> processes_inside(const fs::path& folder) {
  std::vector<pid_t> out;
  // The closing slash keeps a sibling out: "/tmp/run1/" is no prefix of "/tmp/run12/app".
  const std::string prefix = folder.string() + "/";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only entries named entirely with digits are processes; this also keeps std::stol from
    // throwing on names such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    // A zombie has ended; its image link is gone or its state says so.
    const std::string stat = read_text(entry.path() / "stat");
    // The command name stands in parentheses and may itself contain spaces or ")", so the search
    // runs from the end. In "12 (a) b) Z 1" the last ")" is followed by a space and then the state
    // letter.
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    if (program_of(pid).string().starts_with(prefix)) out.push_back(pid);
  }
  return out;
}

// A missing or unreadable file gives an empty string, not an error. Callers use this for logs that
// may not exist yet and for processes that have just ended.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- the automation hook -------------------------------------------------------

Json Page::request(const Json& message) const {
  // Each request opens a connection of its own, so no state is carried over when one launcher ends
  // and the next takes its place.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and the copy leaves the last byte alone, so the path is
  // terminated.
  std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    throw std::runtime_error("the launcher's automation hook does not answer");
  }
  const std::string line = message.dump() + "\n";
  // MSG_NOSIGNAL turns a hook that has closed the connection into a failed send; otherwise SIGPIPE
  // would end the whole test program.
  bool sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  std::string reply;
  char buffer[4096];
  // A stream may deliver the answer in pieces, so they are gathered until the newline. A time-out,
  // an error or an early close leaves no newline, which is reported after the socket is closed.
  while (sent && reply.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) break; // an answer never takes this long
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (reply.find('\n') == std::string::npos) throw std::runtime_error("the automation hook sent no answer");
  Json answer = Json::parse(reply.substr(0, reply.find('\n')));
  if (!answer.value("ok", false))
    throw std::runtime_error("page: " + answer.value("error", std::string("?")));
  // An answer without a value comes back as null, because operator[] on a non-const object adds
  // the missing key.
  return answer["value"];
}

// Any failure counts as unreachable, including an answer that reports an error. A hook that
// accepts the connection but stays silent holds this call for the 30 seconds of the poll.
bool Page::reachable() const {
  try {
    request({{"op", "state"}});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Json Page::eval(const std::string& body) const { return request({{"op", "eval"}, {"script", body}}); }
Json Page::window() const { return request({{"op", "state"}}); }

// A missing element and an element without text both give an empty string; use shown to tell them
// apart.
std::string Page::text(std::string_view selector) const {
  const Json t =
      eval("const e = document.querySelector(" + js(selector) + "); return e ? e.textContent : null;");
  return t.is_string() ? t.get<std::string>() : std::string();
}

bool Page::shown(std::string_view selector) const {
  // closest starts at the element itself, so its own hidden attribute counts as well as one on an
  // ancestor. The result is a Json value, and comparing it with true rejects anything but a
  // boolean true.
  return eval("const e = document.querySelector(" + js(selector) +
              "); return !!e && !e.closest('[hidden]') && getComputedStyle(e).display !== 'none';") == true;
}

void Page::click(std::string_view selector) const {
  eval("const e = document.querySelector(" + js(selector) + "); if (!e) throw new Error('no element ' + " +
       js(selector) + "); e.click(); return true;");
}

// Setting value from a script raises no input event, so one is sent by hand; it bubbles so that
// listeners on enclosing elements hear it too.
void Page::type(std::string_view selector, std::string_view value) const {
  eval("const e = document.querySelector(" + js(selector) + "); e.focus(); e.value = " + js(value) +
       "; e.dispatchEvent(new Event('input', {bubbles: true})); return true;");
}

// --- the world -----------------------------------------------------------------

World::World(std::string test_name, WorldOptions options)
    : test_name_(std::move(test_name)), options_(options), service_data_(scratch_ / "service"),
      app_(scratch_ / "app"), home_(scratch_ / "home"), page_(scratch_ / "automation.sock") {
  fs::create_directories(service_data_);
  fs::create_directories(home_);
  // Pictures of an earlier run are removed first, since a shorter run would otherwise leave old
  // steps among the new ones.
  fs::remove_all(screenshot_root / test_name_);
  fs::create_directories(screenshot_root / test_name_);

  // Xvfb picks a free display and writes its number to fd 3.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Xvfb gets the write end of the pipe as its descriptor 3. The copy held here is closed right
  // afterwards, so that the read below meets the end of the pipe if Xvfb exits, instead of waiting
  // out the time-out.
  xvfb_ = std::make_unique<Process>(
      "/usr/bin/Xvfb",
      std::vector<std::string>{"-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
      std::vector<std::string>{}, scratch_.path(), scratch_ / "xvfb.log", pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::string number;
  // The number is read byte by byte up to the newline, with the time-out applying to each byte.
  // The text "99" and a newline give display ":99".
  pollfd p{pipe_fds[0], POLLIN, 0};
  char c = 0;
  while (::poll(&p, 1, 30000) > 0 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start: " + read_text(scratch_ / "xvfb.log"));
  display_ = ":" + number;

  std::vector<std::string> service_arguments = {"--data", service_data_.string()};
  if (options_.hanging_launcher) service_arguments.push_back("--hanging-launcher");
  service_ = std::make_unique<Process>(dev_build / "development" / "tarnwick-dev-service", service_arguments,
                                       std::vector<std::string>{"PATH=/usr/bin:/bin"}, scratch_.path(),
                                       scratch_ / "service.log");
  // The wait also ends when the service exits, so a failed start is reported with its log at once
  // and not after a minute. The second test tells the two outcomes apart.
  if (!wait_until([&] { return fs::exists(service_data_ / "service.json") || !service_->running(); }, 60s) ||
      !service_->running())
    throw std::runtime_error("the development service did not start: " + read_text(scratch_ / "service.log"));

  // The launcher runs from a copy, so an update that replaces its program files leaves those of
  // the build untouched.
  fs::create_directories(app_);
  for (const char* file : {"TarnwickLauncher.exe", "TarnwickUpdate.exe"})
    fs::copy_file(programs(TARNWICK_E2E_BASE_VERSION) / file, app_ / file);
}

World::~World() {
  // Launchers go first, while the service and display they use still exist. Destroying each
  // Process stops only that one process, so what it started in turn is looked for below.
  launchers_.clear();
  // Whatever the launchers started from the scratch folder: the game, the
  // update helper, a launcher the helper started.
  for (int round = 0; round < 3; ++round) {
    // The list is taken anew each round, because a process may start another between the listing
    // and the signal. The first round asks with SIGTERM, the later two force with SIGKILL.
    const auto left = processes_inside(scratch_.path());
    if (left.empty()) break;
    for (pid_t pid : left) ::kill(pid, round == 0 ? SIGTERM : SIGKILL);
    wait_until([&] { return processes_inside(scratch_.path()).empty(); }, 5s);
  }
  service_.reset();
  xvfb_.reset();
}

fs::path World::programs(std::string_view version) const {
  return dev_build / "development" / "programs" / std::string(version);
}

// Must agree with the XDG_DATA_HOME that environment() hands to the launcher.
fs::path World::data_folder() const { return home_ / ".local" / "share" / "Tarnwick" / dev_scope; }

std::vector<std::string> World::environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // Variables set again below are dropped here, as a second entry of the same name would leave
    // it open which one a program reads. Removing WAYLAND_DISPLAY keeps the launcher on the X
    // display of this run. Everything else passes through, including the session bus address.
    if (name == "HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.starts_with("XDG_DATA") ||
        name.starts_with("XDG_CONFIG") || name.starts_with("XDG_CACHE") || name.starts_with("SSL_CERT") ||
        name.starts_with("TARNWICK_") || name == "BROWSER")
      continue;
    // In the sanitizer build the launcher keeps its address and undefined-
    // behaviour checks, but not the leak check at exit: GTK, fontconfig and
    // WebKit keep one-time allocations that the unit tests' suppressions
    // are for.
    env.push_back(name == "ASAN_OPTIONS" ? entry + ":detect_leaks=0" : entry);
  }
  env.push_back("HOME=" + home_.string());
  env.push_back("XDG_DATA_HOME=" + (home_ / ".local" / "share").string());
  env.push_back("XDG_CONFIG_HOME=" + (home_ / ".config").string());
  env.push_back("XDG_CACHE_HOME=" + (home_ / ".cache").string());
  env.push_back("DISPLAY=" + display_);
  // Makes a TLS library that honours this variable trust the authority in the service's data
  // folder, which the system's own store does not know.
  env.push_back("SSL_CERT_FILE=" + (service_data_ / "ca.pem").string());
  env.push_back("TARNWICK_AUTOMATION_SOCKET=" + (scratch_ / "automation.sock").string());
  // /bin/true exits at once, so a page opened through this variable brings up no real browser.
  env.push_back("BROWSER=/bin/true");
  return env;
}

// Launchers are held by pointer, so the returned reference stays valid when later starts make the
// vector grow; it ends with the World. All of them append to the same log.
Process& World::start_launcher(const std::vector<std::string>& arguments) {
  launchers_.push_back(std::make_unique<Process>(launcher_program(), arguments, environment(), app_,
                                                 scratch_ / "launcher.log"));
  return *launchers_.back();
}

// A socket file that is already gone is no error here, so the call can be repeated.
void World::forget_socket() const {
  std::error_code ec;
  fs::remove(scratch_ / "automation.sock", ec);
}

bool World::wait_for_window(std::chrono::milliseconds limit) const {
  return wait_until(
      [&] {
        try {
          // While the launcher is still starting, the request throws; that counts as "not yet" and
          // the polling goes on.
          const Json w = page_.window();
          return w.value("visible", false) && w.value("mapped", false) &&
                 page_.eval("return document.readyState === 'complete';") == true;
        } catch (const std::exception&) {
          return false;
        }
      },
      limit);
}

// An error thrown by the script also counts as "not yet", so a mistake in the condition shows up
// as a time-out and not as an exception.
bool World::wait_for_page(const std::string& condition, std::chrono::milliseconds limit) const {
  return wait_until(
      [&] {
        try {
          return page_.eval(condition) == true;
        } catch (const std::exception&) {
          return false;
        }
      },
      limit);
}

// The text must match exactly, white space included; a missing element counts as no match.
bool World::wait_for_text(std::string_view selector, std::string_view text,
                          std::chrono::milliseconds limit) const {
  return wait_for_page("const e = document.querySelector(" + js(selector) +
                           "); return !!e && e.textContent === " + js(text) + ";",
                       limit);
}

fs::path World::screenshot(std::string_view step, bool whole_screen) {
  ++screenshot_count_;
  // Pads to two digits so that files sort in step order: the third shot of step "play" becomes
  // "03-play.png".
  const std::string number = (screenshot_count_ < 10 ? "0" : "") + std::to_string(screenshot_count_);
  const fs::path file = screenshot_root / test_name_ / (number + "-" + std::string(step) + ".png");
  std::vector<std::string> arguments = {"-display", display_, "-window", "root"};
  try {
    const Json w = page_.window();
    if (w.value("visible", false)) {
      // The web view paints its frames some time after the page changed;
      // two animation frames later the new one is on its way to the window.
      page_.eval(
          "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    }
    if (w.value("visible", false) && !whole_screen) {
      arguments.push_back("-crop");
      // Builds the crop geometry as size and offset: 800 by 600 at 10, 20 becomes "800x600+10+20".
      // The +repage after it drops that offset from the stored picture.
      arguments.push_back(std::to_string(w.value("width", 0)) + "x" + std::to_string(w.value("height", 0)) +
                          "+" + std::to_string(w.value("x", 0)) + "+" + std::to_string(w.value("y", 0)));
      arguments.push_back("+repage");
    }
  } catch (const std::exception&) {
    // No launcher answers: the whole screen shows what is there.
  }
  // The picture is kept once two shots in a row are the same (a spinner
  // never stops turning, so a few tries are enough).
  const fs::path shot = scratch_ / "shot.png";
  std::string previous;
  // At least two shots are taken, as the first has none to be compared with. Each is copied to its
  // final place before the comparison, so the latest one is kept even when all 20 differ.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::vector<std::string> call = arguments;
    call.push_back(shot.string());
    Process import("/usr/bin/import", call, {"PATH=/usr/bin:/bin"}, scratch_.path(), scratch_ / "import.log");
    if (import.wait_for_exit(60s) != 0)
      throw std::runtime_error("screenshot failed: " + read_text(scratch_ / "import.log"));
    const std::string current = read_text(shot);
    fs::copy_file(shot, file, fs::copy_options::overwrite_existing);
    if (current == previous) break;
    previous = current;
  }
  return file;
}

// Reads the file anew on each call, so changes by the service are seen. Parsing throws when the
// file is missing or incomplete.
Json World::service_state() const { return Json::parse(read_text(service_data_ / "service.json")); }

void World::publish_game_update() {
  // The number must be read before the signal is sent. Read afterwards, it might already be the
  // new one, and the wait for a higher number would run into its time-out.
  const auto before = service_state()["game"]["sequence"].get<std::uint64_t>();
  ::kill(service_->pid(), SIGUSR1);
  if (!wait_until([&] { return service_state()["game"]["sequence"].get<std::uint64_t>() > before; }, 60s))
    throw std::runtime_error("the service did not publish a game update");
}

void World::publish_launcher_update() {
  // Works like the game update, with its own signal and its own sequence number.
  const auto before = service_state()["launcher"]["sequence"].get<std::uint64_t>();
  ::kill(service_->pid(), SIGUSR2);
  if (!wait_until([&] { return service_state()["launcher"]["sequence"].get<std::uint64_t>() > before; }, 60s))
    throw std::runtime_error("the service did not publish a launcher update");
}

// Empty lines are skipped, so a position counts entries. The size of the log taken before an
// action is the starting line to pass to blocks_answered_since and block_held_since.
std::vector<Json> World::request_log() const {
  std::vector<Json> lines;
  std::istringstream in(read_text(service_data_ / "requests.log"));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(Json::parse(line));
  return lines;
}

std::size_t World::blocks_answered_since(std::size_t line) const {
  const auto log = request_log();
  std::size_t count = 0;
  // A starting line at or past the end gives zero, and entries without a path or status do not
  // count.
  for (std::size_t i = line; i < log.size(); ++i)
    if (log[i].value("path", "").starts_with("/v1/blocks/") && log[i].value("status", 0) == 200) ++count;
  return count;
}

bool World::block_held_since(std::size_t line) const {
  const auto log = request_log();
  for (std::size_t i = line; i < log.size(); ++i)
    if (log[i].value("held", false)) return true;
  return false;
}

void World::hold_blocks(unsigned pass) const {
  // The file holds the number of requests still let through: hold_blocks(2) writes "2", the
  // default writes "0".
  write_renamed(service_data_ / "hold-blocks", std::to_string(pass));
}

// Removing the file lifts the hold; calling this without a hold in place does nothing.
void World::release_blocks() const {
  std::error_code ec;
  fs::remove(service_data_ / "hold-blocks", ec);
}

std::string World::email() const { return service_state()["account"]["email"]; }
std::string World::password() const { return service_state()["account"]["password"]; }
fs::path World::launch_record() const { return service_state()["launchRecord"].get<std::string>(); }
fs::path World::game_exit_marker() const { return service_state()["gameExitMarker"].get<std::string>(); }

std::optional<int> enter_private_session(int argc, char** argv) {
  // The variable marks the program started the second time. It is set before the exec and
  // inherited through it; without it the program would start itself again without end.
  if (std::getenv("TARNWICK_E2E_SESSION") != nullptr) return std::nullopt;
  ::setenv("TARNWICK_E2E_SESSION", "1", 1);
  std::error_code ec;
  // The link gives the full path of this program, whatever argv[0] says and whatever folder the
  // script changes to.
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  std::vector<std::string> words = {"bash", TARNWICK_E2E_RUN_WITH_KEYRING, self};
  // Passes the original arguments on, so test filters still apply in the second run.
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  std::vector<char*> args;
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  ::execvp("bash", args.data());
  // Reached only when the exec failed, since a successful one replaces this program; 127 is the
  // shell's code for a command not found.
  return 127;
}

} // namespace tarnwick::e2e
