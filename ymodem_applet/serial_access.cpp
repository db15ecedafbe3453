#include "ymodem_applet/serial_access.h"

#ifdef __linux__
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef __linux__
// Serial devices are usually owned by root and a group (often "dialout")
// whose members may open them; the hint is given only when this user may not.
std::string access_hint(const std::string& port) {
  struct stat info {};
  if (::stat(port.c_str(), &info) != 0 || ::access(port.c_str(), R_OK | W_OK) == 0) return {};
  const group* owner = ::getgrgid(info.st_gid);
  const std::string group_name = owner ? owner->gr_name : std::to_string(info.st_gid);
  return " The user may need to be in the group \"" + group_name + "\" that owns " + port +
         " (sudo usermod -aG " + group_name + " $USER, then log in again); see the README's section on serial access.";
}
#else
std::string access_hint(const std::string&) { return {}; }
#endif

}  // namespace

std::string describe_open_failure(const std::string& port, const std::string& reason) {
  return "Could not open " + port + ": " + reason + "." + access_hint(port);
}
