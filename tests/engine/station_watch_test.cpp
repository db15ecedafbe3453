// When the station lists the serial ports: after its device folder changed,
// for a while at every look, and otherwise every so often.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/support/temporary_directory.h"
#include "ymodem_applet/cli/station_watch.h"

namespace {

using namespace std::chrono_literals;
using Check = DeviceFolderCheck;

TEST(DeviceFolderCheck, ListsAfterEachChangeForAWhileAndOtherwiseEverySoOften) {
  test_support::TemporaryDirectory dev("station-dev");
  Check check(dev.path());
  const Check::Clock::time_point start{};
  // The folder as found is a change: its first looks list the ports.
  EXPECT_TRUE(check.ports_may_have_changed(start));
  EXPECT_TRUE(check.ports_may_have_changed(start + Check::LOOK_AFTER_CHANGE - 1s));
  EXPECT_FALSE(check.ports_may_have_changed(start + Check::LOOK_AFTER_CHANGE));
  EXPECT_FALSE(check.ports_may_have_changed(start + Check::LOOK_AFTER_CHANGE + 3s));
  // Nothing changed, but the last listing is long enough ago.
  const auto quiet = start + Check::LOOK_AFTER_CHANGE - 1s + Check::LOOK_AT_LEAST_EVERY;
  EXPECT_TRUE(check.ports_may_have_changed(quiet));
  EXPECT_FALSE(check.ports_may_have_changed(quiet + 1s));

  // Past the file times' resolution, which the C runtime gives on Windows
  // in whole seconds.
#ifdef _WIN32
  std::this_thread::sleep_for(1100ms);
#else
  std::this_thread::sleep_for(10ms);
#endif
  std::ofstream(dev.path() / "ttyACM0");
  const auto plugged = quiet + 2s;
  EXPECT_TRUE(check.ports_may_have_changed(plugged));
  EXPECT_TRUE(check.ports_may_have_changed(plugged + Check::LOOK_AFTER_CHANGE - 1s));
  EXPECT_FALSE(check.ports_may_have_changed(plugged + Check::LOOK_AFTER_CHANGE));
}

TEST(DeviceFolderCheck, WithoutTheFolderEveryLookLists) {
  Check check("/no/such/device/folder");
  const Check::Clock::time_point start{};
  for (int second = 0; second < 3; ++second) EXPECT_TRUE(check.ports_may_have_changed(start + std::chrono::seconds(second)));
}

}  // namespace
