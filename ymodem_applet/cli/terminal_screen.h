// The terminal a person watches the command-line tool on. A live line sits
// at the bottom of standard error; every other line written to that
// terminal (log records, and the event and trace lines when standard output
// is the same terminal) goes above it: the live line is cleared, the lines
// are written, and the live line is drawn again, so that no line is ever
// written into the middle of another.
#pragma once

#include <cstdio>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

// Where the tool's standard streams go.
struct StandardStreams {
  bool error_is_terminal = false;         // a live line can be shown there
  bool output_on_same_terminal = false;   // standard output's lines share its screen
};
StandardStreams inspect_standard_streams();

// The width of the terminal on standard error in columns; 0 when unknown.
int terminal_columns();

class TerminalScreen {
 public:
  // `terminal` is the stream the live line is drawn on. Without `vt` the
  // terminal takes no erase sequence and the line is cleared with spaces.
  TerminalScreen(std::FILE* terminal, bool vt);
  // Turns ANSI processing on where the terminal needs asking (a Windows
  // console); false when it cannot be had.
  static bool enable_vt_sequences();

  // Draws `line` in place of the live line.
  void show(const std::string& line);
  // Writes whole lines, each ending in '\n', to `stream` above the live line.
  void write_above(std::FILE* stream, std::string_view lines);
  // Replaces the live line by `line` and a line break; no live line after.
  void close_with(const std::string& line);

 private:
  void clear_locked();
  void draw_locked();

  std::mutex _mutex;
  std::FILE* _terminal;
  bool _vt;
  std::string _live;
  bool _drawn = false;
};

// Sends one standard C++ stream's text to a TerminalScreen a whole line at
// a time; text after the last line break waits for the rest of its line.
class ScreenLineBuffer : public std::streambuf {
 public:
  ScreenLineBuffer(TerminalScreen& screen, std::FILE* stream) : _screen(screen), _stream(stream) {}
  ~ScreenLineBuffer() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  void pass_whole_lines();

  TerminalScreen& _screen;
  std::FILE* _stream;
  std::string _pending;
};

// While it lives, std::cerr, and std::cout when `with_output`, write
// through the screen; the streams' own buffers come back afterwards.
class ScreenRedirection {
 public:
  ScreenRedirection(TerminalScreen& screen, bool with_output);
  ~ScreenRedirection();
  ScreenRedirection(const ScreenRedirection&) = delete;
  ScreenRedirection& operator=(const ScreenRedirection&) = delete;

 private:
  ScreenLineBuffer _error;
  ScreenLineBuffer _output;
  std::streambuf* _error_before;
  std::streambuf* _output_before = nullptr;
};
