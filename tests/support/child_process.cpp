// posix_spawn with file actions: the redirections happen in the child
// without any code of ours running between fork and exec.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

#include "tests/support/posix_error.h"

extern char** environ;

namespace test_support {

namespace {

using namespace std::chrono_literals;

// Owns the spawn attributes and file actions so every exit path frees them.
class SpawnSetup {
 public:
  // The child performs the file actions in the order they are added here, so the terminal must
  // come before the files that may replace it.
  explicit SpawnSetup(const ChildIo& io) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // The test may ignore or block signals; the child should start clean.
    sigset_t signals;
    // Ignored signals stay ignored across exec, so each one is set back to its default action.
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&attributes_, &signals);
    // The emptied set becomes the child's mask. An inherited block on SIGTERM would make kill()
    // wait out its second and fall back on SIGKILL.
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes_, &signals);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Stdout is a duplicate of the descriptor opened as stdin, so the terminal is opened once.
    // O_NOCTTY keeps it from becoming the child's controlling terminal.
    if (!io.terminal().empty()) {
      ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, io.terminal().c_str(),
                                         O_RDWR | O_NOCTTY, 0);
      ::posix_spawn_file_actions_adddup2(&actions_, STDIN_FILENO, STDOUT_FILENO);
    }
    constexpr int create = O_WRONLY | O_CREAT | O_TRUNC;
    // Opening onto STDOUT_FILENO closes the terminal's duplicate there; stdin stays on the
    // terminal.
    if (!io.stdout_file().empty()) {
      ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, io.stdout_file().c_str(), create,
                                         0644);
    }
    if (!io.stderr_file().empty()) {
      ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, io.stderr_file().c_str(), create,
                                         0644);
    }
  }
  // A copy would destroy the same spawn objects twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

pid_t spawn(const std::vector<std::string>& argv, const ChildIo& io) {
  if (argv.empty()) throw std::invalid_argument("Starting a child process: no program given");
  std::vector<char*> arguments;
  // The pointers borrow from argv's strings, which outlive the call. The cast only satisfies the C
  // signature; posix_spawnp does not write to them.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const SpawnSetup setup(io);
  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno, so it is handed to throw_errno
  // explicitly.
  const int error = ::posix_spawnp(&pid, arguments[0], setup.actions(), setup.attributes(),
                                   arguments.data(), environ);
  if (error != 0) throw_errno("Starting " + argv[0], error);
  return pid;
}

}  // namespace

// program_ has to cope with an empty argv because it is initialised before spawn() gets to reject
// it.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildIo& io)
    : program_(argv.empty() ? "" : argv[0]), pid_(spawn(argv, io)) {}

ChildProcess::~ChildProcess() {
  try {
    kill();
  } catch (const std::exception&) {
    // A destructor cannot report; the child is as gone as it can be made.
  }
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The child is polled before the clock is checked, so a zero time-out still notices a child that
  // has already ended.
  while (!reap(WNOHANG) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

void ChildProcess::kill() {
  // After reaping, the system may give the pid to another process, so no signal may be sent once
  // the status is known.
  if (status_) return;
  ::kill(pid_, SIGTERM);
  if (wait_for(1s)) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait can block without a time limit.
  reap(0);
}

bool ChildProcess::reap(int options) {
  if (status_) return true;
  int raw = 0;
  pid_t done = -1;
  // A signal handled by the test can interrupt waitpid; that says nothing about the child, so the
  // call is repeated.
  do {
    done = ::waitpid(pid_, &raw, options);
  } while (done < 0 && errno == EINTR);
  if (done < 0) throw_errno("Waiting for " + program_);
  // Zero comes only with WNOHANG, while the child is still running.
  if (done == 0) return false;
  // Without WUNTRACED or WCONTINUED only ended children are reported, so these two cases suffice:
  // exit code 3 stays 3, and death by SIGKILL (9) becomes 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return true;
}

}  // namespace test_support
