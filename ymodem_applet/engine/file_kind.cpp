/*
 * Turns a file type into a clause about a name; types without a case of their own, unknown among
 * them, get the general wording.
 */
#include "ymodem_applet/engine/file_kind.h"

std::string not_a_file_cause(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::directory: return "it is a folder, not a file";
    case file_type::fifo: return "it is a named pipe, not a file";
    case file_type::block:
    case file_type::character: return "it is a device, not a file";
    case file_type::socket: return "it is a socket, not a file";
    default: return "it is not a regular file";
  }
}
