// Which serial ports came and went between two looks at the bench. Every
// port that appears is a remote, also one under a name seen before: at a
// station the same cable serves one remote after another.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "ymodem_applet/engine/serial_ports.h"

class PortWatch {
 public:
  struct Changes {
    PortList arrived;  // in the enumeration's order
    PortList left;
  };

  // `present` are the ports there when watching begins; they count as
  // arrived already, so they become remotes only once they come back.
  explicit PortWatch(PortList present) : _previous(std::move(present)) {}

  // Compares `now` with the previous enumeration, which it then replaces.
  Changes update(const PortList& now);

 private:
  PortList _previous;
};

// Whether the serial ports may have changed since the last look. Listing
// them costs a few tens of milliseconds of CPU on Linux, which once a
// second would keep an idle station above 1 % of a core; a device node
// coming or going changes the modification time of its folder, which costs
// nearly nothing to read. After a change the ports are listed at every look
// for a while, since the system may list a new device a moment after its
// node appears, and in any case every so often. Without the folder (on
// Windows) every look lists them.
class DeviceFolderCheck {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds LOOK_AFTER_CHANGE{5};
  static constexpr std::chrono::seconds LOOK_AT_LEAST_EVERY{10};

  explicit DeviceFolderCheck(std::filesystem::path folder = "/dev") : _folder(std::move(folder)) {}

  bool ports_may_have_changed(Clock::time_point now = Clock::now());

 private:
  std::filesystem::path _folder;
  std::optional<std::filesystem::file_time_type> _seen;
  Clock::time_point _look_until{};
  std::optional<Clock::time_point> _last_look;
};
