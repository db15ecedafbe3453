// The command-line tool's live display for a person at a terminal: one
// line on standard error, redrawn in place at most ten times a second,
// with the file being sent, the batch's share, bytes, speed and time left,
// and a summary line at the end. Scripts read standard output, which it
// never touches.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ymodem_applet/appenum.h"

class TerminalProgress {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TerminalProgress(std::FILE* out) : _out(out) {}

  // The batch, in sending order; its sizes give the batch's share.
  void start_batch(const std::vector<std::filesystem::path>& files);
  void on_event(ProgressEvents event, const ProgressData& data, Clock::time_point now = Clock::now());
  // The last line: files, bytes, time and how the batch ended.
  void finish(bool succeeded, Clock::time_point now = Clock::now());

  // The line as it would be drawn now (without the terminal's control codes).
  std::string status_line(Clock::time_point now) const;

 private:
  std::uint64_t bytes_sent() const;
  void draw(Clock::time_point now, bool always);

  std::FILE* _out;
  std::vector<std::string> _names;
  std::vector<std::uint64_t> _sizes;
  std::uint64_t _total = 0;
  std::size_t _file = 0;    // index of the file being sent
  double _fraction = 0.0;   // of that file
  Clock::time_point _started{};
  Clock::time_point _drawn{};
  bool _running = false;
  std::string _failure;
};

// True when standard error goes to a terminal (a person watches it).
bool standard_error_is_terminal();
