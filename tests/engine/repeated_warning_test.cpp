// A warning repeated while the remote is silent: once, then a count at
// most every 30 s; an event in between starts a new series.
#include <gtest/gtest.h>

#include "tests/support/model_fixture.h"
#include "ymodem_applet/engine/repeated_warning.h"

namespace {

using namespace std::chrono_literals;

TEST(RepeatedWarning, IsLoggedOnceThenWithItsCountEvery30Seconds) {
  test_support::LogCapture logs;
  RepeatedWarning warnings{Logger("Model")};
  const RepeatedWarning::Clock::time_point start{};
  for (int wait = 0; wait < 9; ++wait) warnings.warn("No answer", start + wait * 10s);
  warnings.warn("Other", start + 90s);
  warnings.warn("Other", start + 95s);
  warnings.end_series();
  warnings.warn("Other", start + 100s);
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{"WARNING:Model:No answer",
                                                    "WARNING:Model:No answer (4 times in a row)",
                                                    "WARNING:Model:No answer (7 times in a row)",
                                                    "WARNING:Model:Other", "WARNING:Model:Other"}));
}

}  // namespace
