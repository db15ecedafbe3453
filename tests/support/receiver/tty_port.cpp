// Raw tty access: termios set-up once, then poll() so that every read can
// time out instead of blocking the protocol forever.
#include "tests/support/receiver/tty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/posix_error.h"
#include "tests/support/receiver/write_all.h"

namespace test_receiver {

namespace {

int open_tty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) test_support::throw_errno("Opening " + path);
  return fd;
}

void make_raw(int fd, const std::string& path) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) test_support::throw_errno("Reading the settings of " + path);
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (::cfsetspeed(&settings, B115200) != 0 || ::tcsetattr(fd, TCSANOW, &settings) != 0) {
    test_support::throw_errno("Setting " + path + " to raw 115200 baud");
  }
}

}  // namespace

TtyPort::TtyPort(const std::filesystem::path& path) : path_(path.string()), fd_(open_tty(path_)) {
  make_raw(fd_.get(), path_);
}

std::size_t TtyPort::read_some(std::span<std::uint8_t> out, std::chrono::milliseconds timeout) {
  pollfd watch{.fd = fd_.get(), .events = POLLIN, .revents = 0};
  int ready = 0;
  do {
    ready = ::poll(&watch, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) test_support::throw_errno("Waiting on " + path_);
  if (ready == 0) return 0;
  ssize_t got = 0;
  do {
    got = ::read(fd_.get(), out.data(), out.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) test_support::throw_errno("Reading " + path_);
  // A hung-up tty reads as end of file; to the protocol that is the line gone.
  if (got == 0) test_support::throw_errno("Reading " + path_, EIO);
  bytes_read_ += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

void TtyPort::write(std::span<const std::uint8_t> bytes) { write_all(fd_.get(), bytes, path_); }

}  // namespace test_receiver
