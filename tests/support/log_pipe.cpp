/*
 * Sets up two surroundings for a program that logs: a named pipe that blocks or refuses its
 * writer, and a redirected XDG_DATA_HOME. A full pipe is opened for reading first and then stuffed
 * through a second, short-lived descriptor. Both classes undo their effect on destruction, except
 * that the pipe itself stays on disk.
 */
#include "tests/support/log_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "tests/support/unique_fd.h"

namespace test_support {

namespace {

// Reads errno, so it must be called straight after the failed call.
std::system_error failure(const char* what) { return std::system_error(errno, std::generic_category(), what); }

// Writes until the pipe takes no more.
void fill(const std::filesystem::path& path) {
  // Without O_NONBLOCK the write to a full pipe would wait forever, as nobody reads; with it,
  // EAGAIN ends the loop.
  const UniqueFd write_end(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (write_end.get() < 0) throw failure("opening the pipe to fill it");
  const std::array<char, 4096> bytes{};
  for (;;) {
    const ssize_t written = ::write(write_end.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EAGAIN) break;
    if (written < 0) throw failure("filling the pipe");
  }
  // A pipe takes a last write smaller than a page when a page will not fit.
  while (::write(write_end.get(), bytes.data(), 1) == 1) {
  }
}

}  // namespace

LogPipe::LogPipe(const std::filesystem::path& path, Kind kind) {
  std::filesystem::create_directories(path.parent_path());
  if (::mkfifo(path.c_str(), 0600) != 0) throw failure("mkfifo");
  if (kind == Kind::unread) return;
  // A non-blocking open for writing fails with ENXIO while there is no reader, so this comes
  // before fill().
  _read_end = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (_read_end < 0) throw failure("opening the pipe's read end");
  fill(path);
}

LogPipe::~LogPipe() {
  if (_read_end >= 0) ::close(_read_end);
}

ScopedDataHome::ScopedDataHome(const std::filesystem::path& folder) : _folder(folder) {
  // An unset variable leaves _previous empty, which the destructor tells apart from one set to "".
  if (const char* previous = std::getenv("XDG_DATA_HOME")) _previous = previous;
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

ScopedDataHome::~ScopedDataHome() {
  if (_previous) {
    ::setenv("XDG_DATA_HOME", _previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace test_support
