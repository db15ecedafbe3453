// Records per second that the log file takes, rotations included: one
// writer, then two processes at once on the same file, as the wizard and
// the command-line tool may be. Run: build/bench/log/log_file_bench
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ymodem_applet/engine/log_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int RECORDS = 10'000;

// A record of a transfer's usual length.
void write_records(const fs::path& path, const char* writer) {
  RotatingLogFile file(path);
  for (int number = 0; number < RECORDS; ++number) {
    file.append(std::string("INFO:Model:") + writer + " sent block " + std::to_string(number) +
                " of image_a.sfb (1024 bytes)");
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("log_file_bench." + std::to_string(::getpid()));
  const fs::path path = folder / "updater.log";

  auto start = std::chrono::steady_clock::now();
  write_records(path, "alone");
  std::printf("one writer:    %8.0f records/s (%d records)\n", RECORDS / seconds_since(start), RECORDS);

  start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    write_records(path, "child");
    ::_exit(0);
  }
  write_records(path, "parent");
  ::waitpid(child, nullptr, 0);
  std::printf("two processes: %8.0f records/s together (%d records each)\n", 2 * RECORDS / seconds_since(start),
              RECORDS);
  fs::remove_all(folder);
}
