// One of the programs that write the same log file at once in the log
// file's tests: log_writer PATH BOUND_BYTES NAME COUNT PAUSE_US START
// appends COUNT records "INFO:Model:NAME record N ..." with N from 0,
// through a file bounded to BOUND_BYTES, pausing PAUSE_US microseconds after
// each, so that two writers started together keep writing together to
// their ends. Started together: each one makes the file START.NAME once it
// runs and waits for the file START before its first record, since one
// program may take much longer to start than another (a second, under Wine).
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "ymodem_applet/engine/log_file.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: log_writer PATH BOUND_BYTES NAME COUNT PAUSE_US START\n");
    return 2;
  }
  try {
    const std::filesystem::path start(argv[6]);
    std::ofstream(start.string() + "." + argv[3]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(start)) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never told to start");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
