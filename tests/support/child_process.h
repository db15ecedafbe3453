// A program started for a test, never through a shell, and always gone by
// the time its owner is: the destructor kills and reaps it if it still runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Where the child's standard streams go; streams left unset stay the
// test's own. Set up in a chain: ChildIo().use_terminal(tty).stderr_to(log).
class ChildIo {
 public:
  // Opened read-write as stdin and stdout, for a program that talks over them.
  ChildIo& use_terminal(std::filesystem::path tty) {
    terminal_ = std::move(tty);
    return *this;
  }
  // Created or truncated; takes stdout over from the terminal.
  ChildIo& stdout_to(std::filesystem::path file) {
    stdout_file_ = std::move(file);
    return *this;
  }
  // Created or truncated.
  ChildIo& stderr_to(std::filesystem::path file) {
    stderr_file_ = std::move(file);
    return *this;
  }

  const std::filesystem::path& terminal() const { return terminal_; }
  const std::filesystem::path& stdout_file() const { return stdout_file_; }
  const std::filesystem::path& stderr_file() const { return stderr_file_; }

 private:
  std::filesystem::path terminal_;
  std::filesystem::path stdout_file_;
  std::filesystem::path stderr_file_;
};

class ChildProcess {
 public:
  // argv[0] is the program: a path, or a name looked up in PATH.
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildIo& io = ChildIo());
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The exit status once the child has ended within `timeout`: its exit
  // code, or 128 + the signal number that killed it. Nothing on time-out.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);

  // SIGTERM, then SIGKILL if it is still there a second later (on Windows
  // TerminateProcess at once); returns once the child is reaped.
  void kill();

  pid_t pid() const { return pid_; }

 private:
  std::string program_;
  pid_t pid_ = -1;
  std::optional<int> status_;
#ifdef _WIN32
  void* process_ = nullptr;  // the process's HANDLE
#else
  bool reap(int options);
#endif
};

}  // namespace test_support
