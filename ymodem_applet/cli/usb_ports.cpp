#include "ymodem_applet/cli/usb_ports.h"

#include <QSerialPortInfo>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

// The device's own text, as it gave it, except for control characters,
// which would break the line, and (when the text is quoted) quotes, which
// would make it ambiguous.
std::string escaped(const std::string& text, bool quoted) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string quoted(const std::string& text) { return "\"" + escaped(text, true) + "\""; }

std::string port_name(const QSerialPortInfo& info) {
#ifdef _WIN32
  return info.portName().toStdString();  // COM3
#else
  return info.systemLocation().toStdString();  // /dev/ttyACM0
#endif
}

#ifdef __linux__
std::string first_line(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::string line;
  std::getline(stream, line);
  return line;
}

// Qt reads a USB device's identity from udev's database, which a system
// without udev (a minimal bench, a container) lacks; the kernel's own
// attributes of the device then give it: the tty's device is the USB
// interface, whose parent folder is the USB device.
void fill_from_sysfs(const QSerialPortInfo& info, PortIdentity& port) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path interface = fs::canonical("/sys/class/tty" / fs::path(info.portName().toStdString()) / "device", error);
  if (error) return;
  const fs::path device = interface.parent_path();
  if (!fs::exists(device / "idVendor", error)) return;
  if (port.serial.empty()) port.serial = first_line(device / "serial");
  if (!port.usb) {
    port.usb = UsbId{static_cast<std::uint16_t>(std::stoul("0" + first_line(device / "idVendor"), nullptr, 16)),
                     static_cast<std::uint16_t>(std::stoul("0" + first_line(device / "idProduct"), nullptr, 16))};
  }
  if (port.description.empty()) port.description = first_line(device / "product");
  if (port.manufacturer.empty()) port.manufacturer = first_line(device / "manufacturer");
}
#endif

}  // namespace

PortIdentities system_port_identities() {
  PortIdentities ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    PortIdentity port{port_name(info), info.serialNumber().toStdString(), std::nullopt,
                      info.description().toStdString(), info.manufacturer().toStdString()};
    if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
      port.usb = UsbId{info.vendorIdentifier(), info.productIdentifier()};
    }
#ifdef __linux__
    if (port.serial.empty() || !port.usb) fill_from_sysfs(info, port);
#endif
    ports.push_back(std::move(port));
  }
  return ports;
}

std::string remote_name(const PortIdentity& remote) {
  return remote.serial.empty() ? remote.port : remote.port + " (serial " + escaped(remote.serial, false) + ")";
}

std::string usb_id_text(const UsbId& id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
  return text;
}

std::optional<UsbId> parse_usb_id(const std::string& text) {
  static const std::regex form("([0-9A-Fa-f]{1,4}):([0-9A-Fa-f]{1,4})");
  std::smatch parts;
  if (!std::regex_match(text, parts, form)) return std::nullopt;
  return UsbId{static_cast<std::uint16_t>(std::stoul(parts[1], nullptr, 16)),
               static_cast<std::uint16_t>(std::stoul(parts[2], nullptr, 16))};
}

std::string listing_line(const PortIdentity& port) {
  std::string line = port.port + "  " + (port.usb ? "USB " + usb_id_text(*port.usb) : std::string("not USB"));
  if (!port.serial.empty()) line += "  serial " + quoted(port.serial);
  const std::string& words = port.description.empty() ? port.manufacturer : port.description;
  if (!words.empty()) line += "  " + quoted(words);
  return line;
}
