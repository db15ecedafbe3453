// U-Boot for QEMU's "virt" board, run in the emulator with its serial
// console on a pty that QEMU makes: a test boots it, types commands and
// reads their answers, and lets a YMODEM sender use the same pty between.
//
// The console is read only while a call of this class waits for text, and
// one byte at a time, so it never takes a byte beyond the text it waited
// for: a sender started on the pty after "loady" has printed its banner
// gets every byte that U-Boot sends from there on, its first 'C' included.
// The pty stays open here from start to end, also while the sender uses
// it, because QEMU throws the board's output away whenever nobody holds
// the pty open.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/support/child_process.h"
#include "tests/support/unique_fd.h"

namespace bootloader_test {

class UBootConsole {
 public:
  // Starts QEMU with `firmware` as the board's boot ROM and opens the pty
  // it names; QEMU's own output goes to files in `log_dir`. Throws when no
  // pty is named within a few seconds.
  UBootConsole(const std::filesystem::path& qemu, const std::filesystem::path& firmware,
               const std::filesystem::path& log_dir);

  const std::filesystem::path& pty() const { return pty_; }

  // Stops the autoboot countdown with a key and waits for the prompt. A
  // countdown that ran out before the pty was open ends at the prompt too,
  // once U-Boot has found nothing to boot.
  void boot_to_prompt(std::chrono::milliseconds limit);

  // Reads until `text` has come and returns what was read up to its end.
  // Throws on time-out or a closed console, with everything seen so far.
  std::string read_until(std::string_view text, std::chrono::milliseconds limit);

  // Types `line` and Enter.
  void type_line(std::string_view line);

  // Types `command` and returns its output, from after the echo of the
  // command to before the next prompt. Earlier unread output is skipped.
  std::string run(std::string_view command, std::chrono::milliseconds limit);

  // Everything the console has read, for failure messages.
  const std::string& transcript() const { return transcript_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Reads until one of `texts` has come and returns its index in `texts`.
  std::size_t read_until_one_of(std::initializer_list<std::string_view> texts, Clock::time_point deadline);
  // The transcript, for the end of an error message.
  std::string shown() const;

  std::filesystem::path qemu_out_;
  test_support::ChildProcess qemu_;
  std::filesystem::path pty_;
  test_support::UniqueFd console_;
  std::string transcript_;
};

}  // namespace bootloader_test
