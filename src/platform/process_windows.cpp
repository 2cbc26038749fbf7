#include "platform/process.hpp"

#include <algorithm>
#include <cwchar>
#include <utility>

#include <fmt/format.h>

#include "platform/environment_block.hpp"
#include "platform/windows_detail.hpp"

namespace tarnwick::platform {
namespace {

using detail::last_error;
using detail::shown;
using detail::win32_error;

constexpr const char* cannot_check_process = "Windows konnte den laufenden Prozess nicht prüfen.";
constexpr const char* image_path_unavailable = "Der Pfad der laufenden Anwendung ist nicht verfügbar.";
// SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
constexpr DWORD query_access = 0x00101000;
// The exit code of a program ended by terminate_process.
constexpr UINT terminated_exit_code = 1;

// Below a sentence of ours the system's detail stays as text only: an
// operating-system error anywhere in the chain would make the launcher show
// a file sentence instead of ours.
Error sentence_over(const Error& detail, const char* sentence) {
  return Error::msg(detail.full_text()).context(sentence);
}

std::string process_name(const ProcessHandle& process) { return fmt::format("process {}", process.pid()); }

// Waits at most `milliseconds` (INFINITE: as long as it takes).
Result<bool> wait(const ProcessHandle& process, DWORD milliseconds) {
  if (!process.valid()) return fail(win32_error(ERROR_INVALID_HANDLE, "process handle"));
  switch (::WaitForSingleObject(process.native(), milliseconds)) {
  case WAIT_OBJECT_0: return true;
  case WAIT_TIMEOUT: return false;
  default: return fail(last_error("waiting for " + process_name(process)));
  }
}

} // namespace

// One argument as the C runtime's command-line reader (and
// CommandLineToArgvW) takes it back: quoted when it holds a space, a tab or
// a quote, or is empty; backslashes are doubled only before a quote.
void append_argument(std::wstring& line, std::wstring_view argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(2 * backslashes + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

Result<std::wstring> environment_block(const std::vector<std::string>& entries) {
  std::vector<std::wstring> wide;
  wide.reserve(entries.size());
  for (const std::string& entry : entries) {
    // A name may begin with '=' (the folders of the drives), so the first
    // '=' after the first character ends it.
    if (entry.find('\0') != std::string::npos || entry.find('=', 1) == std::string::npos)
      return fail(win32_error(ERROR_INVALID_PARAMETER, "an environment entry is not NAME=value"));
    auto text = detail::to_utf16(entry);
    if (!text) return fail(win32_error(ERROR_NO_UNICODE_TRANSLATION, "an environment entry is not UTF-8"));
    wide.push_back(std::move(*text));
  }
  auto name_of = [](const std::wstring& entry) {
    return std::wstring_view(entry).substr(0, entry.find(L'=', 1));
  };
  std::stable_sort(wide.begin(), wide.end(), [&](const std::wstring& a, const std::wstring& b) {
    const std::wstring_view x = name_of(a), y = name_of(b);
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()),
                                  TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : wide) {
    block += entry;
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

namespace {

// PATH is searched the way a shell does: each folder in order, the name
// as given and, without an extension, with ".exe". Neither this program's
// folder nor the working folder is searched first.
Result<std::wstring> search_path(const std::filesystem::path& program) {
  const std::wstring name = program.native();
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  std::wstring path(32767, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  const bool has_extension = program.has_extension();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    for (const std::wstring& candidate : {name, has_extension ? std::wstring() : name + L".exe"}) {
      if (candidate.empty()) continue;
      const std::filesystem::path full = std::filesystem::path(folder) / candidate;
      const DWORD attributes = ::GetFileAttributesW(full.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return full.native();
    }
  }
  return fail(win32_error(ERROR_FILE_NOT_FOUND, shown(program)));
}

// A handle the child inherits for one standard stream: a copy of ours, the
// null device, or the read end of the input pipe.
Result<OwnedHandle> inheritable_copy(HANDLE own) {
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return OwnedHandle();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return fail(last_error("preparing the standard handles"));
  return OwnedHandle(copy);
}

Result<OwnedHandle> null_device(bool input) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle device(::CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!device) return fail(last_error("NUL"));
  return device;
}

class AttributeList {
public:
  ~AttributeList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  // Lets the child inherit exactly these handles.
  Status set_handles(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
      return fail(last_error("preparing a process start"));
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr))
      return fail(last_error("preparing a process start"));
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

} // namespace

void ProcessHandle::close() {
  fd_.reset();
  pid_ = 0;
  own_child_ = false;
}

Result<std::optional<ProcessHandle>> open_process(std::uint32_t pid) {
  HANDLE handle = ::OpenProcess(query_access, FALSE, pid);
  if (handle == nullptr) {
    if (::GetLastError() == ERROR_INVALID_PARAMETER) return std::optional<ProcessHandle>{};
    return fail(sentence_over(last_error(fmt::format("OpenProcess {}", pid)), cannot_check_process));
  }
  return std::optional<ProcessHandle>(ProcessHandle(handle, pid, false));
}

Result<std::optional<std::filesystem::path>> user_program_path(std::uint32_t pid) {
  using Path = std::optional<std::filesystem::path>;
  HANDLE handle = ::OpenProcess(query_access, FALSE, pid);
  if (handle == nullptr) {
    // No such process (also the idle process, id 0), or one this user may
    // not open (the system's).
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_ACCESS_DENIED) return Path{};
    return fail(sentence_over(last_error(fmt::format("OpenProcess {}", pid)), cannot_check_process));
  }
  const ProcessHandle process(handle, pid, false);
  if (TRY(wait(process, 0))) return Path{};
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!::QueryFullProcessImageNameW(process.native(), 0, buffer.data(), &size)) {
    // Refused: a protected or system process. ERROR_GEN_FAILURE: a process
    // with no program file (the system's own, such as "Registry").
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_GEN_FAILURE) return Path{};
    return fail(sentence_over(win32_error(error, "QueryFullProcessImageNameW"), image_path_unavailable));
  }
  buffer.resize(size);
  // Ended meanwhile: the path is of no process this user runs now.
  auto exited = wait(process, 0);
  if (!exited) return fail(sentence_over(exited.error(), image_path_unavailable));
  if (*exited) return Path{};
  return Path(std::filesystem::path(std::move(buffer)));
}

Result<std::filesystem::path> process_image_path(const ProcessHandle& process) {
  if (!process.valid()) return fail(image_path_unavailable);
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!::QueryFullProcessImageNameW(process.native(), 0, buffer.data(), &size))
    return fail(sentence_over(last_error("QueryFullProcessImageNameW"), image_path_unavailable));
  buffer.resize(size);
  return std::filesystem::path(std::move(buffer));
}

Result<bool> process_has_exited(const ProcessHandle& process) { return wait(process, 0); }

Status wait_for_exit(const ProcessHandle& process) {
  TRY(wait(process, INFINITE));
  return {};
}

Result<bool> wait_for_exit(const ProcessHandle& process, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // INFINITE is one above the longest finite wait.
    const DWORD step =
        static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INFINITE - 1));
    if (TRY(wait(process, step))) return true;
    if (left.count() <= static_cast<std::chrono::milliseconds::rep>(step)) return false;
  }
}

Result<WaitCancel> WaitCancel::create() {
  // Manual reset: once set it stays set, so every wait sees it.
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return fail(last_error("creating a wait cancel signal"));
  return WaitCancel(event);
}

void WaitCancel::cancel() const {
  if (fd_) ::SetEvent(fd_.get());
}

Result<bool> wait_for_exit(const ProcessHandle& process, const WaitCancel& cancel) {
  if (!process.valid()) return fail(win32_error(ERROR_INVALID_HANDLE, "process handle"));
  if (!cancel.valid()) return fail(win32_error(ERROR_INVALID_HANDLE, "wait cancel signal"));
  // The cancel signal comes first: with both set, the lower index wins.
  const HANDLE handles[2] = {cancel.native(), process.native()};
  switch (::WaitForMultipleObjects(2, handles, FALSE, INFINITE)) {
  case WAIT_OBJECT_0: return false;
  case WAIT_OBJECT_0 + 1: return true;
  default: return fail(last_error("waiting for " + process_name(process)));
  }
}

Result<int> child_exit_code(const ProcessHandle& process) {
  TRY(wait(process, INFINITE));
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.native(), &code)) return fail(last_error(process_name(process)));
  return static_cast<int>(code);
}

Status terminate_process(const ProcessHandle& process) {
  if (!process.valid()) return fail(win32_error(ERROR_INVALID_HANDLE, "process handle"));
  if (::TerminateProcess(process.native(), terminated_exit_code)) return {};
  const DWORD error = ::GetLastError();
  // Windows refuses to end a process that has already ended.
  if (::WaitForSingleObject(process.native(), 0) == WAIT_OBJECT_0) return {};
  return fail(win32_error(error, "terminating " + process_name(process)));
}

Status InputPipe::write_all(std::string_view bytes) {
  if (!fd_) return fail(win32_error(ERROR_INVALID_HANDLE, "process input"));
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(fd_.get(), bytes.data(), want, &written, nullptr))
      return fail(last_error("writing the process input"));
    bytes.remove_prefix(written);
  }
  return {};
}

Result<StartedProcess> start_process(const ProcessStart& start) {
  if (start.program.empty()) return fail(win32_error(ERROR_FILE_NOT_FOUND, "no program given"));
  if (start.output == StandardStream::pipe || start.error == StandardStream::pipe)
    return fail(win32_error(ERROR_INVALID_PARAMETER, "only standard input can be a pipe"));
  TRY(detail::system_path(start.program));
  std::wstring program;
  if (start.search_path) {
    program = TRY(search_path(start.program));
  } else {
    // Made absolute here: a relative path would otherwise be taken from the
    // child's new working folder.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(start.program, ec);
    if (ec) return fail(Error::system(ec, shown(start.program)));
    program = absolute.native();
  }

  // argv[0] is the program as given.
  std::wstring line;
  append_argument(line, start.program.native());
  for (const std::string& argument : start.arguments) {
    auto wide = detail::to_utf16(argument);
    if (!wide || argument.find('\0') != std::string::npos)
      return fail(win32_error(ERROR_INVALID_PARAMETER, "a program argument contains NUL or is not UTF-8"));
    append_argument(line, *wide);
  }
  std::optional<std::wstring> environment;
  if (start.environment) environment = TRY(environment_block(*start.environment));
  TRY(detail::system_path(start.working_folder));

  // Standard handles: inheritable copies, closed here once the child has
  // its own.
  OwnedHandle input_read, input_write;
  if (start.input == StandardStream::pipe) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return fail(last_error("creating the input pipe"));
    input_read = OwnedHandle(read_end);
    input_write = OwnedHandle(write_end);
    // Only the child's end is inherited, so that the program sees its end
    // of input once the caller closes the write end.
    if (!::SetHandleInformation(input_write.get(), HANDLE_FLAG_INHERIT, 0))
      return fail(last_error("creating the input pipe"));
  }
  auto stream_handle = [&](StandardStream stream, DWORD own, bool input) -> Result<OwnedHandle> {
    switch (stream) {
    case StandardStream::inherit: return inheritable_copy(::GetStdHandle(own));
    case StandardStream::null: return null_device(input);
    case StandardStream::pipe: return std::move(input_read);
    }
    return OwnedHandle();
  };
  OwnedHandle child_input = TRY(stream_handle(start.input, STD_INPUT_HANDLE, true));
  OwnedHandle child_output = TRY(stream_handle(start.output, STD_OUTPUT_HANDLE, false));
  OwnedHandle child_error = TRY(stream_handle(start.error, STD_ERROR_HANDLE, false));

  // Exactly these handles reach the program, no other inheritable one.
  std::vector<HANDLE> inherited;
  for (const OwnedHandle* handle : {&child_input, &child_output, &child_error})
    if (*handle && std::find(inherited.begin(), inherited.end(), handle->get()) == inherited.end())
      inherited.push_back(handle->get());
  AttributeList attributes;
  if (!inherited.empty()) TRY(attributes.set_handles(inherited));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_input.get();
  startup.StartupInfo.hStdOutput = child_output.get();
  startup.StartupInfo.hStdError = child_error.get();
  startup.lpAttributeList = attributes.get();
  PROCESS_INFORMATION info{};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (attributes.get() != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
  const std::wstring& folder = start.working_folder.native();
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                        flags, environment ? environment->data() : nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info))
    return fail(last_error(detail::lossy_utf8(program)));
  ::CloseHandle(info.hThread);

  StartedProcess started;
  started.process = ProcessHandle(info.hProcess, info.dwProcessId, true);
  started.input = InputPipe(input_write.release());
  return started;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> result;
  LPWCH block = ::GetEnvironmentStringsW();
  if (block == nullptr) return result;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    // An entry without a UTF-8 form cannot be passed on faithfully.
    if (auto text = detail::to_utf8(entry)) result.push_back(std::move(*text));
  }
  ::FreeEnvironmentStringsW(block);
  return result;
}

std::optional<std::string> environment_variable(std::string_view name) {
  auto wide_name = detail::to_utf16(name);
  if (!wide_name || wide_name->empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(NO_ERROR);
    const DWORD length =
        ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);
  }
  auto text = detail::to_utf8(value);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<std::filesystem::path> own_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail(last_error("GetModuleFileNameW"));
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(std::move(buffer));
    }
    if (buffer.size() >= 32768) return fail(win32_error(ERROR_INSUFFICIENT_BUFFER, "GetModuleFileNameW"));
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace tarnwick::platform
