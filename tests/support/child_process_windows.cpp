// The Windows form of the child process fixture: CreateProcessW with the
// redirected streams as inherited handles. A terminal is POSIX's only.
#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "tests/support/child_process.h"

namespace test_support {

namespace {

[[noreturn]] void throw_last_error(const std::string& doing) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), doing);
}

// One argument as the C runtime's parser reads it back: quoted, with the
// backslashes before a quote, and a quote itself, escaped.
std::wstring quoted(const std::wstring& argument) {
  std::wstring text = L"\"";
  // Backslashes are held back until the next character shows whether they need doubling.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each backslash is doubled and one more escapes the quote: one backslash and
    // a quote become three backslashes and a quote. Before other characters the run stays as it
    // is.
    text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(2 * backslashes, L'\\');
  return text + L"\"";
}

// Holds an output file for the child to inherit, or nothing when the path is empty, in which case
// or_else() gives the fallback. Closing it here leaves the child's inherited handle open.
class InheritedFile {
 public:
  explicit InheritedFile(const std::filesystem::path& path) {
    if (path.empty()) return;
    // Handles are not inheritable by default; TRUE here is what lets the child use this one.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Sharing lets others open the file while the child is still writing to it.
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw_last_error("Creating " + path.string());
  }
  InheritedFile(const InheritedFile&) = delete;
  InheritedFile& operator=(const InheritedFile&) = delete;
  ~InheritedFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE or_else(HANDLE other) const { return handle_ != INVALID_HANDLE_VALUE ? handle_ : other; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildIo& io)
    : program_(argv.empty() ? "" : argv[0]) {
  if (argv.empty()) throw std::invalid_argument("Starting a child process: no program given");
  if (!io.terminal().empty()) throw std::invalid_argument("Starting " + program_ + ": no terminals here");
  std::wstring command_line;
  for (const std::string& argument : argv) {
    // Even an empty first argument leaves its two quotes in the command line, so the separator is
    // not skipped after it.
    if (!command_line.empty()) command_line += L' ';
    command_line += quoted(std::filesystem::path(argument).wstring());
  }
  // Both files must stay open until CreateProcessW has run; the test's own handles then close as
  // the constructor ends.
  const InheritedFile out(io.stdout_file());
  const InheritedFile err(io.stderr_file());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // This flag makes all three handles below count, so streams that are not redirected must be
  // filled with the test's own.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.or_else(GetStdHandle(STD_OUTPUT_HANDLE));
  startup.hStdError = err.or_else(GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION process{};
  // With no application name, the program is taken from the command line's first argument. The
  // buffer must be writable because CreateProcessW may modify it.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw_last_error("Starting " + program_);
  }
  CloseHandle(process.hThread);
  // The open handle keeps the exit code available after the process ends; it is closed in the
  // destructor.
  process_ = process.hProcess;
  pid_ = static_cast<pid_t>(process.dwProcessId);
}

ChildProcess::~ChildProcess() {
  // kill() still waits on the handle, so closing comes second.
  kill();
  CloseHandle(process_);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  // A known status skips the wait, and a time-out leaves the status empty.
  if (!status_ && WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    status_ = static_cast<int>(code);
  }
  return status_;
}

// Windows has no gentler stop for a program without a window or console.
void ChildProcess::kill() {
  if (status_) return;
  TerminateProcess(process_, 1);
  // TerminateProcess returns before the process is gone, hence the wait. INFINITE survives the
  // trip through milliseconds and back to DWORD, so there is no time limit. The status normally
  // becomes 1, the code given above.
  wait_for(std::chrono::milliseconds(INFINITE));
}

}  // namespace test_support
