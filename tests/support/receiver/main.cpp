// ymodem_test_receiver: plays the remote's bootloader on one end of a pty
// pair so the updater's sender can be tested against scripted faults.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <optional>

#include "tests/support/profiles/profile_receiver.h"
#include "tests/support/receiver/command_line.h"
#include "tests/support/receiver/faulty_line.h"
#include "tests/support/receiver/paced_line.h"
#include "tests/support/receiver/receiver.h"
#include "tests/support/receiver/tty_port.h"
#include "tests/support/receiver_exit.h"

namespace {

using namespace test_receiver;
namespace receiver_exit = test_support::receiver_exit;

// The time limit must hold even when a write blocks on a full tty, so it is
// a signal that ends the process rather than a deadline checked in loops.
void on_time_limit(int) {
  // A signal handler may call only async-signal-safe functions, so this uses write() and _exit()
  // rather than std::cerr and exit(). The size is reduced by one to leave out the closing NUL.
  static constexpr char message[] = "ymodem_test_receiver: time limit hit\n";
  if (::write(STDERR_FILENO, message, sizeof message - 1) < 0) {
    // Nothing else can be done from a signal handler.
  }
  ::_exit(receiver_exit::time_limit);
}

// One alarm covers the whole run and is never renewed by progress on the line.
void arm_time_limit(unsigned seconds) {
  struct sigaction action {};
  action.sa_handler = on_time_limit;
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(seconds);
}

// Keeps reading so that the sender's writes do not block on a full tty. It ends only through the
// time limit or an exception from a line that is gone.
[[noreturn]] void stay_silent(Line& line) {
  std::array<std::uint8_t, 4096> ignored{};
  while (true) line.read_some(ignored, std::chrono::seconds(1));
}

// The switch has no default, so compilers can warn when an Outcome is added without a status; the
// return below it covers values outside the enum.
int exit_status(Outcome outcome) {
  switch (outcome) {
    case Outcome::batch_complete: return receiver_exit::batch_complete;
    case Outcome::sender_cancelled: return receiver_exit::sender_cancelled;
    case Outcome::scripted_cancel: return receiver_exit::scripted_cancel;
    case Outcome::scripted_vanish: return receiver_exit::scripted_vanish;
    case Outcome::bad_header: return receiver_exit::bad_header;
  }
  return receiver_exit::io_error;
}

const char* describe(Outcome outcome) {
  switch (outcome) {
    case Outcome::batch_complete: return "batch complete";
    case Outcome::sender_cancelled: return "cancelled by the sender";
    case Outcome::scripted_cancel: return "cancelled as scripted";
    case Outcome::scripted_vanish: return "vanished as scripted";
    case Outcome::bad_header: return "refused a header";
  }
  return "unknown outcome";
}

// Both ways a family can break off share the status of a scripted cancel. The loop in
// receive_as_family() ends only once the outcome is no longer running, so that case is not
// expected here.
int family_exit_status(receiver_profiles::ProfileReceiver::Outcome outcome) {
  using O = receiver_profiles::ProfileReceiver::Outcome;
  switch (outcome) {
    case O::batch_complete: return receiver_exit::batch_complete;
    case O::sender_cancelled: return receiver_exit::sender_cancelled;
    case O::gave_up:
    case O::aborted: return receiver_exit::scripted_cancel;
    case O::running: break;
  }
  return receiver_exit::io_error;
}

// The family's receiver in real time: its clock is the time since it
// started, bytes arrive when the tty delivers them, and what it sends is
// written as soon as it is due.
int receive_as_family(const CommandLine& command, Line& line) {
  using Receiver = receiver_profiles::ProfileReceiver;
  Receiver receiver(*command.profile, command.profile_case);
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration_cast<Receiver::Time>(std::chrono::steady_clock::now() - start); };
  // The receiver's clock has to be moved on before its output is taken, or bytes that have just
  // fallen due would wait for another round.
  const auto send_due = [&] {
    receiver.run_until(elapsed());
    std::vector<std::uint8_t> due;
    for (const Receiver::Timed& sent : receiver.take_sent()) due.push_back(sent.byte);
    if (!due.empty()) line.write(due);
  };
  std::array<std::uint8_t, 4096> got{};
  while (receiver.outcome() == Receiver::Outcome::running) {
    send_due();
    const Receiver::Time next = receiver.next_event();
    // Rounding up matters: with 0.3 ms to go, rounding down would give a wait of 0 and spin until
    // the event. An event already overdue gives a negative wait, raised to 0, and one 250 ms away
    // is approached in steps of at most 100 ms.
    const auto wait = next == Receiver::NEVER ? std::chrono::milliseconds(100)
                                              : std::clamp(std::chrono::ceil<std::chrono::milliseconds>(next - elapsed()),
                                                           std::chrono::milliseconds(0), std::chrono::milliseconds(100));
    const std::size_t count = line.read_some(got, wait);
    if (count > 0) receiver.arrive(elapsed(), std::span(got).first(count));
  }
  // An arrival can end the run before the loop is back at its top; without this call the answer
  // then due would never be written.
  send_due();
  std::cerr << receiver.log();
  // Files reach the disk only here, so a run stopped by the time limit or by an exception leaves
  // none of them behind.
  for (const auto& [name, content] : receiver.files()) {
    std::ofstream(command.receiver.out_dir / name, std::ios::binary) << content;
  }
  std::cerr << "ymodem_test_receiver: " << command.profile->name << ", " << receiver.files().size() << " files\n";
  return family_exit_status(receiver.outcome());
}

// The modes exclude each other in this order: --silent wins over --profile, and either one
// bypasses the pacing, the random faults and the scripted receiver below.
int receive(const CommandLine& command) {
  std::filesystem::create_directories(command.receiver.out_dir);
  TtyPort port(command.port);
  if (command.silent) stay_silent(port);
  if (command.profile) return receive_as_family(command, port);
  // The lines are stacked as tty, pacing, faults, receiver, each holding a reference to the one
  // beneath, so they must be declared in this order to be destroyed from the top down. With faults
  // above pacing, an inbound byte that is dropped has still used its time on the wire.
  std::optional<PacedLine> paced;
  // The baud rate is a divisor in PacedLine, so 0 has to mean that no pacing is built. At 115200
  // baud a byte takes about 87 microseconds.
  if (command.line_baud > 0) paced.emplace(port, command.line_baud);
  Line& wire = paced ? static_cast<Line&>(*paced) : port;
  std::optional<FaultyLine> faulty;
  if (command.fault_rate > 0) faulty.emplace(wire, command.fault_rate, command.seed);
  Line& line = faulty ? static_cast<Line&>(*faulty) : wire;

  Receiver receiver(line, command.receiver, std::cerr);
  const Outcome outcome = receiver.run();
  std::cerr << "ymodem_test_receiver: " << describe(outcome) << ", " << receiver.files_received()
            << " files, " << receiver.bytes_received() << " bytes received, " << port.bytes_read()
            << " bytes read from the line\n";
  return exit_status(outcome);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine command;
  try {
    command = parse_command_line(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << "ymodem_test_receiver: " << error.what() << '\n' << usage_text;
    return receiver_exit::usage;
  }
  if (command.help) {
    std::cout << usage_text;
    return receiver_exit::batch_complete;
  }
  // Armed before the port is opened, so a stall there is cut short too.
  arm_time_limit(command.time_limit_s);
  try {
    return receive(command);
  } catch (const std::exception& error) {
    // Failures to create the folder, open the port or use the line end up here as an I/O error,
    // which keeps them apart from the scripted outcomes.
    std::cerr << "ymodem_test_receiver: " << error.what() << '\n';
    return receiver_exit::io_error;
  }
}
