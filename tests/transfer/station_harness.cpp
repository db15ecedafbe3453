// The station as the tool runs it, with the port list read from a file that
// a test or a benchmark writes in place of the system's enumeration: the
// ptys of a test are not the serial ports the system lists. Built only with
// the tests.
//   station_harness --fdir DIR --ports-file FILE [--all] [--delay-ms N] [--poll-ms N]
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/cli/station.h"

namespace {

// One port a line; a file not written yet lists none.
PortList ports_in(const std::filesystem::path& file) {
  PortList ports;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) ports.push_back(line);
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
  return run_station(parse(argc, argv));
}
