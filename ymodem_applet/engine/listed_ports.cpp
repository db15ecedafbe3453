/*
 * Builds an enumerator that keeps its own copy of the path and skips the file's empty lines.
 */
#include "ymodem_applet/engine/listed_ports.h"

#include <fstream>
#include <string>

PortEnumerator ports_listed_in(std::filesystem::path file) {
  return [file = std::move(file)] {
    PortList ports;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) ports.push_back(line);
    }
    return ports;
  };
}
