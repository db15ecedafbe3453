// When the station lists the serial ports: after its device folder changed,
// for a while at every look, and otherwise every so often; and how it names
// them by their USB identity.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/support/temporary_directory.h"
#include "ymodem_applet/cli/station_watch.h"
#include "ymodem_applet/cli/usb_ports.h"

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

TEST(UsbPorts, ListingLinesNameThePortItsUsbIdentitySerialNumberAndProduct) {
  const UsbId stm{0x0483, 0x5740};
  const struct {
    PortIdentity port;
    const char* line;
    const char* name;
  } rows[] = {
      {{"/dev/ttyACM0", "ORV0001", stm, "STMicroelectronics Virtual COM Port", "STMicroelectronics"},
       R"(/dev/ttyACM0  USB 0483:5740  serial "ORV0001"  "STMicroelectronics Virtual COM Port")",
       "/dev/ttyACM0 (serial ORV0001)"},
      {{"/dev/ttyUSB0", "", UsbId{0x10c4, 0xea60}, "", "Silicon Labs"}, R"(/dev/ttyUSB0  USB 10c4:ea60  "Silicon Labs")",
       "/dev/ttyUSB0"},
      {{"/dev/ttyS0", "", std::nullopt, "", ""}, "/dev/ttyS0  not USB", "/dev/ttyS0"},
      // A serial number is the device's own text: quotes and controls stay readable.
      {{"COM3", "A\"1\n", stm, "", ""}, R"(COM3  USB 0483:5740  serial "A\"1\x0a")", "COM3 (serial A\"1\\x0a)"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(listing_line(row.port), row.line);
    EXPECT_EQ(remote_name(row.port), row.name);
  }
}

TEST(UsbPorts, MatchTakesHexadecimalVendorAndProductOnly) {
  EXPECT_EQ(parse_usb_id("0483:5740"), (UsbId{0x0483, 0x5740}));
  EXPECT_EQ(parse_usb_id("10C4:EA60"), (UsbId{0x10c4, 0xea60}));
  for (const char* bad : {"", "0483", "0483:", ":5740", "0483:57400", "0x483:5740", "0483-5740", " 0483:5740"}) {
    EXPECT_EQ(parse_usb_id(bad), std::nullopt) << bad;
  }
}

}  // namespace
