// The record of stop signals, in a child process of its own each time: a
// signal recorded here would stop every later transfer of the test program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "ymodem_applet/engine/stop_signals.h"

namespace {

// The child's exit code tells what it saw: the first signal, then the count.
[[noreturn]] void exit_with_what_was_recorded() { std::_Exit(stop_signal() * 10 + stop_signal_count()); }

TEST(StopSignalsDeathTest, FirstSignalIsKeptEveryOneIsCountedAndSigpipeEndsNothing) {
  EXPECT_EXIT(
      {
        install_stop_signals();
        std::raise(SIGPIPE);
        std::raise(SIGTERM);
        std::raise(SIGINT);
        exit_with_what_was_recorded();
      },
      ::testing::ExitedWithCode(SIGTERM * 10 + 2), "");
}

// The first hang-up is kept like any stop signal and cancels at once.
TEST(StopSignalsDeathTest, HangUpIsAStopSignal) {
  EXPECT_EXIT(
      {
        install_stop_signals();
        std::raise(SIGHUP);
        std::raise(SIGINT);
        exit_with_what_was_recorded();
      },
      ::testing::ExitedWithCode(SIGHUP * 10 + 2), "");
}

// With two signals before a cancel, the first is known to the program but
// stops no transfer; the second does, naming the first.
TEST(StopSignalsDeathTest, TransfersAreCancelledOnlyOnceEnoughSignalsCame) {
  EXPECT_EXIT(
      {
        install_stop_signals(2);
        std::raise(SIGTERM);
        if (stop_signal() != 0 || first_stop_signal() != SIGTERM) std::_Exit(1);
        std::raise(SIGINT);
        exit_with_what_was_recorded();
      },
      ::testing::ExitedWithCode(SIGTERM * 10 + 2), "");
}

}  // namespace
