// One of the programs that write the same log file at once in the log
// file's tests: log_writer PATH BOUND_BYTES NAME COUNT PAUSE_US appends
// COUNT records "INFO:Model:NAME record N ..." with N from 0, through a file
// bounded to BOUND_BYTES, pausing PAUSE_US microseconds after each, so that
// two writers started together keep writing together to their ends.
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "ymodem_applet/engine/log_file.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: log_writer PATH BOUND_BYTES NAME COUNT PAUSE_US\n");
    return 2;
  }
  try {
    RotatingLogFile file(argv[1], std::stoull(argv[2]));
    const std::string prefix = std::string("INFO:Model:") + argv[3] + " record ";
    const std::string padding(40, '.');
    const std::chrono::microseconds pause(std::stoi(argv[5]));
    for (int number = 0, count = std::stoi(argv[4]); number < count; ++number) {
      file.append(prefix + std::to_string(number) + " " + padding);
      std::this_thread::sleep_for(pause);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "log_writer: %s\n", error.what());
    return 1;
  }
  return 0;
}
