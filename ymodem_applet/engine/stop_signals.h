// How a person stops the command-line programs: Ctrl+C, SIGTERM and SIGHUP
// (on Windows Ctrl+C, Ctrl+Break and closing the console) are recorded
// here; a StopSignalFeed turns them into the stop of a transfer, which ends
// at its next wait on the line, cancelling its receiver. A closed standard
// output never ends a program.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

// Installs the handlers, and has SIGPIPE ignored, so that a write to a
// pipe whose reader went away fails instead of ending the program.
// `signals_before_cancel` stop signals must come before the transfers are
// cancelled: the station lets its running transfers finish after the first.
// Closing the console on Windows cancels them at once: the process is
// ended a few seconds later whatever it does.
void install_stop_signals(int signals_before_cancel = 1);

// The first stop signal that came (SIGINT, SIGTERM or SIGHUP), 0 while none
// has. Safe to call from any thread.
int first_stop_signal();

// The first stop signal once the transfers are to be cancelled, 0 before.
// Safe to call from any thread.
int stop_signal();

// How many stop signals have come so far.
int stop_signal_count();

// How a person knows the signal: "SIGHUP (the terminal was closed)".
std::string stop_signal_name(int signal_number);

// The exit status that tells the signal: 128 plus its number (130 for SIGINT).
int exit_status_for(int signal_number);

// Says that whatever a stop asks of the process is done: its transfers have
// ended and their receivers were sent the cancel bytes. Windows ends a
// process as soon as its handler of a console close returns, so that
// handler waits for this, at most STOP_GRACE; elsewhere it changes nothing.
void stop_handled();

// Requests a stop of `source` once the stop signals ask for the transfers
// to be cancelled (stop_signal() above). A signal handler may do no more
// than record the signal, so a thread of the feed's own looks at it every
// STOP_SIGNAL_POLL, until the feed goes.
class StopSignalFeed {
 public:
  explicit StopSignalFeed(std::stop_source source);
  ~StopSignalFeed();
  StopSignalFeed(const StopSignalFeed&) = delete;
  StopSignalFeed& operator=(const StopSignalFeed&) = delete;

 private:
  std::jthread _watch;
};

inline constexpr std::chrono::milliseconds STOP_SIGNAL_POLL{20};

// Windows allows a console-close handler about 5 s; the transfer notices a
// stop within 70 ms (the feed's poll and the line's) and its cancel bytes take at most a second.
inline constexpr std::chrono::milliseconds STOP_GRACE{4000};
