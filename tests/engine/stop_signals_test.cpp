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

}  // namespace
