#include "ymodem_applet/engine/stop_signals.h"

#include <atomic>
#include <csignal>

#include "ymodem_applet/engine/stoppable_sleep.h"

namespace {

std::atomic<int> first_signal{0};
std::atomic<int> signal_count{0};
std::atomic<int> signals_that_cancel{1};
std::atomic<bool> cancel_forced{false};
static_assert(std::atomic<int>::is_always_lock_free, "written from signal handlers");
static_assert(std::atomic<bool>::is_always_lock_free, "written from signal handlers");

void record_stop(int signal_number) {
  int none = 0;
  first_signal.compare_exchange_strong(none, signal_number);
  signal_count.fetch_add(1);
}

}  // namespace

#ifdef _WIN32
#include <windows.h>

namespace {

// Manual-reset: set once by stop_handled, seen by every later console event.
HANDLE stop_handled_event = nullptr;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: record_stop(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: record_stop(SIGTERM); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process is not asked but told to end: whatever runs is cancelled.
      cancel_forced.store(true);
      record_stop(SIGTERM);
      // The process is ended as soon as this returns: the remote must
      // first hear that the transfer is cancelled.
      if (stop_handled_event) WaitForSingleObject(stop_handled_event, static_cast<DWORD>(STOP_GRACE.count()));
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void install_stop_signals(int signals_before_cancel) {
  signals_that_cancel.store(signals_before_cancel);
  if (!stop_handled_event) stop_handled_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void stop_handled() {
  if (stop_handled_event) SetEvent(stop_handled_event);
}

#else

void install_stop_signals(int signals_before_cancel) {
  signals_that_cancel.store(signals_before_cancel);
  struct sigaction action {};
  action.sa_handler = record_stop;
  sigemptyset(&action.sa_mask);
  // A write to the terminal that a signal interrupts goes on: otherwise the
  // stream would count it as failed and drop every later line.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // The terminal went away (its window was closed): the remote must still
  // hear that its transfer is cancelled.
  sigaction(SIGHUP, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void stop_handled() {}

#endif

int first_stop_signal() { return first_signal.load(); }

int stop_signal() {
  const bool cancel = cancel_forced.load() || signal_count.load() >= signals_that_cancel.load();
  return cancel ? first_signal.load() : 0;
}

int stop_signal_count() { return signal_count.load(); }

std::string stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "Ctrl+C (SIGINT)";
    case SIGTERM: return "SIGTERM";
#ifndef _WIN32
    case SIGHUP: return "SIGHUP (the terminal was closed)";
#endif
    default: return "signal " + std::to_string(signal_number);
  }
}

int exit_status_for(int signal_number) { return 128 + signal_number; }

StopSignalFeed::StopSignalFeed(std::stop_source source)
    : _watch([source](std::stop_token feed_ended) mutable {
        while (!feed_ended.stop_requested()) {
          if (stop_signal() != 0) {
            source.request_stop();
            return;
          }
          sleep_unless_stopped(STOP_SIGNAL_POLL, feed_ended);
        }
      }) {}

StopSignalFeed::~StopSignalFeed() = default;
