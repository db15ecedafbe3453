// The serial ports with what the system knows of their USB device: the
// bench tells its remotes apart by serial number, and another USB serial
// device plugged into it by its vendor and product.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  bool operator==(const UsbId&) const = default;
};

struct PortIdentity {
  // A port of which nothing is known but its name.
  static PortIdentity named(std::string port) {
    PortIdentity identity;
    identity.port = std::move(port);
    return identity;
  }

  std::string port;          // the name the system's enumeration gives
  std::string serial;        // the USB serial number; empty when none is given
  std::optional<UsbId> usb;  // absent for a port that is not a USB device
  std::string description;   // the product's own words, "STM32 Virtual ComPort"
  std::string manufacturer;
};
using PortIdentities = std::vector<PortIdentity>;

// The system's serial ports, named as the wizard's port list names them;
// throws when the enumeration fails.
PortIdentities system_port_identities();

// How the station's lines and records name a remote:
// "/dev/ttyACM1 (serial ORV0001)", or the port alone without a serial number.
std::string remote_name(const PortIdentity& remote);

// "0483:5740"
std::string usb_id_text(const UsbId& id);
// "0483:5740" in hexadecimal digits; nothing for any other text.
std::optional<UsbId> parse_usb_id(const std::string& text);

// One line of --list:
// /dev/ttyACM0  USB 0483:5740  serial "ORV0001"  "STMicroelectronics Virtual COM Port"
std::string listing_line(const PortIdentity& port);
