/*
 * Records stop requests in two lock-free atomics, which the signal or console handlers write and
 * the accessors read. The handlers interrupt no work themselves, so callers have to poll.
 */
#include "ymodem_applet/stop_signals.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> first_signal{0};
std::atomic<int> signal_count{0};
static_assert(std::atomic<int>::is_always_lock_free, "written from signal handlers");

void record_stop(int signal_number) {
  int none = 0;
  // Succeeds only while the value is 0: SIGINT followed by SIGTERM keeps SIGINT, with a count of
  // 2.
  first_signal.compare_exchange_strong(none, signal_number);
  signal_count.fetch_add(1);
}

}  // namespace

#ifdef _WIN32
#include <windows.h>

namespace {

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: record_stop(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: record_stop(SIGTERM); return TRUE;
    // Other events, such as logoff, pass on to the next handler.
    default: return FALSE;
  }
}

}  // namespace

void install_stop_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

#else

void install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = record_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

#endif

int stop_signal() { return first_signal.load(); }

int stop_signal_count() { return signal_count.load(); }

int exit_status_for(int signal_number) { return 128 + signal_number; }
