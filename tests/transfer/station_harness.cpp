// The station as the tool runs it, with the port list read from a file that
// a test or a benchmark writes in place of the system's enumeration: the
// ptys of a test are not the serial ports the system lists. Built only with
// the tests.
//   station_harness --fdir DIR --ports-file FILE [--all] [--match VID:PID]
//                   [--record FILE] [--delay-ms N] [--poll-ms N]
// Each line of FILE is a port, optionally followed by its USB identity, the
// fields separated by tabs: PORT [SERIAL [VID:PID [DESCRIPTION]]].
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/cli/station.h"

namespace {

std::vector<std::string> tab_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// One port a line; a file not written yet lists none.
PortIdentities ports_in(const std::filesystem::path& file) {
  PortIdentities ports;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = tab_fields(line);
    PortIdentity port = PortIdentity::named(fields[0]);
    if (fields.size() > 1) port.serial = fields[1];
    if (fields.size() > 2) port.usb = parse_usb_id(fields[2]);
    if (fields.size() > 3) port.description = fields[3];
    ports.push_back(std::move(port));
  }
  return ports;
}

StationSettings parse(int argc, char* argv[]) {
  StationSettings settings;
  std::filesystem::path ports_file;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--all") {
      settings.all_ports = true;
    } else if (option == "--record" && has_value) {
      settings.record_file = argv[++i];
    } else if (option == "--match" && has_value) {
      settings.match = parse_usb_id(argv[++i]);
    } else if (option == "--fdir" && has_value) {
      settings.firmware_dir = argv[++i];
    } else if (option == "--ports-file" && has_value) {
      ports_file = argv[++i];
    } else if (option == "--delay-ms" && has_value) {
      settings.start_delay = std::chrono::milliseconds(std::stoi(argv[++i]));
    } else if (option == "--poll-ms" && has_value) {
      settings.poll_interval = std::chrono::milliseconds(std::stoi(argv[++i]));
    } else {
      std::fprintf(stderr, "station_harness: bad option %s\n", option.c_str());
      std::exit(2);
    }
  }
  settings.enumerate_ports = [ports_file] { return ports_in(ports_file); };
  // The list changes without any device node coming or going.
  settings.ports_may_have_changed = [] { return true; };
  return settings;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  configure_logging(LogLevel::INFO);
  log_to_file(default_log_file_path());
  return run_station(parse(argc, argv), "station_harness");
}
