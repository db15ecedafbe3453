// The command-line tool's live display for a person at a terminal: one
// line at the bottom of standard error, redrawn in place at most ten times
// a second, with the file being sent, the batch's share, bytes, speed and
// time left, and a summary line at the end. Scripts read standard output,
// which it never touches.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/cli/terminal_screen.h"

// The live line in its parts: where in the batch, the file's name, and the
// figures. Only the name gives way when the terminal is narrow.
struct LiveLine {
  std::string position;  // file 2 of 3
  std::string name;
  std::string figures;   // 40%  620984 of 1552460 bytes  11.2 KiB/s  1:21 left
  std::string short_figures;  // the figures without the bytes: 40%  11.2 KiB/s  1:21 left
  // The batch's files before this one: a shortened name stays apart from theirs.
  std::vector<std::string> earlier_names{};

  // The line within `columns` (0: no limit), SPARE_COLUMNS to spare. A
  // terminal too narrow for the figures and a few letters of the name gets
  // the short figures, and one too narrow for those their start.
  std::string fitted(int columns) const;
  // The terminal echoes Ctrl+C as "^C" where the cursor is, at the line's
  // end: it must not wrap, or it would leave the line behind, broken, when
  // the line is cleared. One more column keeps the cursor off the edge.
  static constexpr int SPARE_COLUMNS = 3;
};

class TerminalProgress {
 public:
  using Clock = std::chrono::steady_clock;
  using Width = std::function<int()>;

  // `width` tells the terminal's columns at each drawing (0: unknown).
  explicit TerminalProgress(TerminalScreen& screen, Width width = terminal_columns)
      : _screen(screen), _width(std::move(width)) {}

  void on_event(ProgressEvents event, const ProgressData& data, Clock::time_point now = Clock::now());
  // Replaces the live line by the summary: files, bytes, time and how the batch ended.
  void finish(bool succeeded, Clock::time_point now = Clock::now());

  LiveLine live_line(Clock::time_point now) const;

 private:
  void draw(Clock::time_point now, bool always);

  TerminalScreen& _screen;
  Width _width;
  FileStarted _file;  // the file being sent
  std::vector<std::string> _earlier_names;  // the batch's files sent before it
  BytesSent _bytes;
  Clock::time_point _started{};
  Clock::time_point _drawn{};
  bool _running = false;
  std::string _failure;
};
