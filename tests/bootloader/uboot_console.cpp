/*
 * Starts U-Boot in QEMU as a child process, learns from QEMU's output file which pty carries the
 * serial console, and holds that pty open in raw mode. Each wait goes through one reader, which
 * appends bytes to a shared transcript and compares the end of what arrived since the wait began
 * with the awaited texts. Booting and running a command combine this reader with typing, under one
 * deadline for the whole call. Failures are thrown, and those of the reader quote the transcript.
 */
#include "tests/bootloader/uboot_console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/posix_error.h"
#include "tests/support/test_files.h"

namespace bootloader_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChildIo;
using test_support::ChildProcess;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto pty_name_limit = 10s;
constexpr std::string_view countdown = "Hit any key to stop autoboot";
// The line break belongs to the prompt so that crc32's "==> " before a checksum, which also ends
// in "=> ", does not pass for it.
constexpr std::string_view prompt = "\r\n=> ";

std::vector<std::string> qemu_arguments(const fs::path& qemu, const fs::path& firmware) {
  // -nographic alone would put the console on QEMU's own stdio; -serial
  // moves it to a pty. Without -nic none the board's default network card
  // wants a boot ROM file that a minimal install lacks.
  return {qemu.string(), "-M", "virt", "-bios", firmware.string(), "-nographic",
          "-serial", "pty", "-monitor", "none", "-nic", "none"};
}

// QEMU tells the pty's name once on standard output, before the board runs.
fs::path wait_for_pty_name(ChildProcess& qemu, const fs::path& qemu_out, const fs::path& qemu_err) {
  // The closing label is part of the pattern, so a line that QEMU has only half written cannot
  // yield a cut-off name; the next pass reads the whole file again.
  static const std::regex redirected("char device redirected to (\\S+) \\(label serial0\\)");
  const auto deadline = Clock::now() + pty_name_limit;
  std::smatch match;
  for (;;) {
    const std::string out = test_support::read_text_file(qemu_out);
    if (std::regex_search(out, match, redirected)) return match[1].str();
    if (qemu.wait_for(0ms) || Clock::now() >= deadline) {
      throw std::runtime_error("QEMU named no pty for the console; it said:\n" + out +
                               test_support::read_text_file(qemu_err));
    }
    std::this_thread::sleep_for(5ms);
  }
}

std::string quoted(std::initializer_list<std::string_view> texts) {
  std::string all;
  for (const std::string_view text : texts) all += (all.empty() ? "\"" : " or \"") + std::string(text) + "\"";
  return all;
}

int open_console(const fs::path& pty) {
  const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) test_support::throw_errno("Opening U-Boot's console " + pty.string());
  termios settings{};
  // Raw, so that the line discipline neither echoes nor turns CR into NL.
  if (::tcgetattr(fd, &settings) == 0) {
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
  }
  return fd;
}

}  // namespace

// The members are initialised in the order the header declares them, and each needs the one
// before: QEMU writes the file, the pty's name is read from it, and the console opens that pty.
UBootConsole::UBootConsole(const fs::path& qemu, const fs::path& firmware, const fs::path& log_dir)
    : qemu_out_(log_dir / "qemu.out"),
      qemu_(qemu_arguments(qemu, firmware), ChildIo().stdout_to(qemu_out_).stderr_to(log_dir / "qemu.err")),
      pty_(wait_for_pty_name(qemu_, qemu_out_, log_dir / "qemu.err")),
      console_(open_console(pty_)) {}

void UBootConsole::boot_to_prompt(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Index 0 is the countdown, which Enter interrupts; index 1 means that the prompt is already
  // there and no key is needed.
  if (read_until_one_of({countdown, prompt}, deadline) == 0) {
    type_line("");
    read_until_one_of({prompt}, deadline);
  }
}

std::string UBootConsole::read_until(std::string_view text, std::chrono::milliseconds limit) {
  const std::size_t start = transcript_.size();
  read_until_one_of({text}, Clock::now() + limit);
  return transcript_.substr(start);
}

std::size_t UBootConsole::read_until_one_of(std::initializer_list<std::string_view> texts,
                                            Clock::time_point deadline) {
  const std::size_t start = transcript_.size();
  for (;;) {
    // Only bytes read since this call count, so an earlier prompt in the transcript cannot end the
    // wait. The view is made anew on each pass because appending may move the string's storage.
    const std::string_view fresh = std::string_view(transcript_).substr(start);
    for (std::size_t index = 0; index < texts.size(); ++index) {
      if (fresh.ends_with(texts.begin()[index])) return index;
    }
    // Rounded up, so that a last 0.4 ms still polls for 1 ms instead of counting as a time-out.
    // After a signal the rest is worked out again from the deadline, so interruptions do not
    // lengthen the wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{console_.get(), POLLIN, 0};
    const int polled = left <= 0ms ? 0 : ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) throw std::runtime_error("U-Boot did not print " + quoted(texts) + " in time" + shown());
    char byte = 0;
    const ssize_t got = polled < 0 ? -1 : ::read(console_.get(), &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("U-Boot's console closed while waiting for " + quoted(texts) + shown());
    transcript_ += byte;
  }
}

std::string UBootConsole::shown() const { return "; the console showed:\n" + transcript_; }

void UBootConsole::type_line(std::string_view line) {
  const std::string typed = std::string(line) + '\r';
  for (std::size_t done = 0; done < typed.size();) {
    const ssize_t wrote = ::write(console_.get(), typed.data() + done, typed.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) test_support::throw_errno("Typing on U-Boot's console");
    done += static_cast<std::size_t>(wrote);
  }
}

std::string UBootConsole::run(std::string_view command, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  type_line(command);
  read_until_one_of({std::string(command) + "\r\n"}, deadline);
  const std::size_t start = transcript_.size();
  read_until_one_of({prompt}, deadline);
  // Cuts off the prompt's five bytes: "filesize=2cf0c\r\n=> " gives "filesize=2cf0c". The prompt's
  // line break must come after the echo's, so the command has to print at least one line.
  return transcript_.substr(start, transcript_.size() - start - prompt.size());
}

}  // namespace bootloader_test
