// The bench's station: watches the serial ports and updates every remote
// that is plugged in, several at once, each with the wizard's delay before
// its transfer, until Ctrl+C, SIGTERM or SIGHUP stops it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "ymodem_applet/engine/serial_ports.h"
#include "ymodem_applet/cli/station_watch.h"
#include "ymodem_applet/cli/usb_ports.h"

struct StationSettings {
  std::filesystem::path firmware_dir;
  // Also update the ports that are there when the station starts.
  bool all_ports = false;
  // Only remotes of this USB identity are updated; any other port is left
  // alone, and said so once.
  std::optional<UsbId> match;
  // The remotes are the demo's simulated ones; the station says so first.
  bool demo = false;
  // One JSON line per remote is appended there as its update ends.
  std::optional<std::filesystem::path> record_file;
  // Replaceable for tests; the program uses these.
  std::function<PortIdentities()> enumerate_ports = system_port_identities;
  // Asked before each poll; the ports are listed only when it says yes.
  std::function<bool()> ports_may_have_changed = [check = DeviceFolderCheck()]() mutable {
    return check.ports_may_have_changed();
  };
  std::chrono::milliseconds start_delay{5000};
  std::chrono::milliseconds poll_interval{1000};
};

// Runs the station until a stop signal and returns the exit status: 0 when
// every remote found was updated, 1 when a transfer failed, a remote was
// left in its delay by the stop, or the firmware set cannot be sent. After
// the first stop signal the running transfers go on to their end; a second
// one cancels them; a third ends the process (with the first signal's exit
// status) as soon as every running transfer has written its cancel bytes.
// Its first record names PROGRAM, once the records' way is set.
int run_station(const StationSettings& settings, std::string_view program);
