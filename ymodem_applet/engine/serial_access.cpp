#include "ymodem_applet/engine/serial_access.h"

#include <cstdio>

#ifdef __linux__
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr unsigned GROUP_READ_WRITE = 0060;

#ifdef __linux__
// Serial devices are usually owned by root and a group (often "dialout")
// whose members may open them; the owner is looked at only when this user
// may not open the device.
std::optional<PortOwnership> ownership_lacking_access(const std::string& port) {
  struct stat info {};
  if (::stat(port.c_str(), &info) != 0 || ::access(port.c_str(), R_OK | W_OK) == 0) return std::nullopt;
  const passwd* user = ::getpwuid(info.st_uid);
  const group* owning_group = ::getgrgid(info.st_gid);
  return PortOwnership{user ? user->pw_name : std::to_string(info.st_uid),
                       owning_group ? owning_group->gr_name : std::to_string(info.st_gid),
                       static_cast<unsigned>(info.st_gid), static_cast<unsigned>(info.st_mode & 07777)};
}

// Only a terminal device can be a serial port. Asked only once the open
// failed for a reason of its own, so a port in use is not opened again.
bool is_other_than_a_serial_port(const std::string& port) {
  struct stat info {};
  if (::stat(port.c_str(), &info) != 0) return false;
  if (!S_ISCHR(info.st_mode)) return true;
  const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  return !terminal;
}
#else
std::optional<PortOwnership> ownership_lacking_access(const std::string&) { return std::nullopt; }
bool is_other_than_a_serial_port(const std::string&) { return false; }
#endif

std::string cause_text(PortOpenCause cause) {
  switch (cause) {
    case PortOpenCause::not_found: return "no such device; is the remote plugged in and in update mode?";
    case PortOpenCause::in_use: return "in use by another program";
    case PortOpenCause::no_permission: return "this user may not open it";
    case PortOpenCause::not_serial: return "it is not a serial port";
    case PortOpenCause::other: break;
  }
  return "the port failed";
}

}  // namespace

std::string joinable_group(const PortOwnership& ownership) {
  const bool group_may_open = (ownership.mode & GROUP_READ_WRITE) == GROUP_READ_WRITE;
  return group_may_open && ownership.gid != 0 ? ownership.group : std::string();
}

std::string ownership_text(const PortOwnership& ownership) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", ownership.mode);
  return ownership.owner + ":" + ownership.group + ", mode " + mode;
}

PortOpenFailure classify_open_failure(const std::string& port, QSerialPort::SerialPortError error,
                                      const std::string& system_text) {
  PortOpenFailure failure{port, PortOpenCause::other, system_text, {}, ownership_lacking_access(port)};
  if (failure.ownership) failure.group = joinable_group(*failure.ownership);
  switch (error) {
    case QSerialPort::DeviceNotFoundError: failure.cause = PortOpenCause::not_found; break;
    // The library reports a port held by another program (a lock file on
    // Linux, an exclusive handle on Windows) as a permission error too;
    // only a lack of access rights tells the two apart.
    case QSerialPort::PermissionError:
      failure.cause = failure.ownership ? PortOpenCause::no_permission : PortOpenCause::in_use;
      break;
    case QSerialPort::OpenError: failure.cause = PortOpenCause::in_use; break;
    default:
      if (is_other_than_a_serial_port(port)) failure.cause = PortOpenCause::not_serial;
      break;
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
  } else if (failure.ownership) {
    text += " " + failure.port + " is owned by " + ownership_text(*failure.ownership) +
            ", and no group that a user could join may open it: a udev rule must give it such a group.";
  }
  return text;
}

std::string reason_with_port_words(const TransferFailure& failure) {
  return failure.open_failure ? describe_open_failure(*failure.open_failure) : failure.reason;
}
