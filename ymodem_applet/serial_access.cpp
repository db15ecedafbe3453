#include "ymodem_applet/serial_access.h"

#ifdef __linux__
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef __linux__
// Serial devices are usually owned by root and a group (often "dialout")
// whose members may open them; a group is named only when this user may not.
std::string group_granting_access(const std::string& port) {
  struct stat info {};
  if (::stat(port.c_str(), &info) != 0 || ::access(port.c_str(), R_OK | W_OK) == 0) return {};
  const group* owner = ::getgrgid(info.st_gid);
  return owner ? owner->gr_name : std::to_string(info.st_gid);
}
#else
std::string group_granting_access(const std::string&) { return {}; }
#endif

std::string cause_text(PortOpenCause cause) {
  switch (cause) {
    case PortOpenCause::not_found: return "no such device; is the remote plugged in and in update mode?";
    case PortOpenCause::in_use: return "in use by another program";
    case PortOpenCause::no_permission: return "this user may not open it";
    case PortOpenCause::other: break;
  }
  return "the port failed";
}

}  // namespace

PortOpenFailure classify_open_failure(const std::string& port, QSerialPort::SerialPortError error,
                                      const std::string& system_text) {
  PortOpenFailure failure{port, PortOpenCause::other, system_text, group_granting_access(port)};
  switch (error) {
    case QSerialPort::DeviceNotFoundError: failure.cause = PortOpenCause::not_found; break;
    // The library reports a port held by another program (a lock file on
    // Linux, an exclusive handle on Windows) as a permission error too;
    // only a lack of access rights tells the two apart.
    case QSerialPort::PermissionError:
      failure.cause = failure.group.empty() ? PortOpenCause::in_use : PortOpenCause::no_permission;
      break;
    case QSerialPort::OpenError: failure.cause = PortOpenCause::in_use; break;
    default: break;
  }
  return failure;
}

std::string describe_open_failure(const PortOpenFailure& failure) {
  std::string text = "Could not open " + failure.port + ": " + failure.system_text + " (" +
                     cause_text(failure.cause) + ").";
  if (!failure.group.empty()) {
    text += " The user may need to be in the group \"" + failure.group + "\" that owns " + failure.port +
            " (sudo usermod -aG " + failure.group +
            " $USER, then log in again); see the README's section on serial access.";
  }
  return text;
}
