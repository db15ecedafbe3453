/*
 * Keeps one live line at the bottom of a terminal while other output passes above it.
 * ScreenRedirection puts a ScreenLineBuffer in place of a stream's own buffer; that collects text
 * until a line break and hands whole lines to write_above, which clears, writes and redraws under
 * the mutex. The platform part before it tells which streams are terminals and how wide the screen
 * is.
 */
#include "ymodem_applet/cli/terminal_screen.h"

#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {

HANDLE console(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  // _isatty would also count the NUL device; only a console has a mode.
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

StandardStreams inspect_standard_streams() {
  // A process has one console: two console handles are the same screen.
  const bool error = console(STD_ERROR_HANDLE) != nullptr;
  return {error, error && console(STD_OUTPUT_HANDLE) != nullptr};
}

int terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE handle = console(STD_ERROR_HANDLE);
  if (!handle || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  // Both window edges are inclusive: 0 to 79 is 80 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool TerminalScreen::enable_vt_sequences() {
  bool enabled = true;
  for (const DWORD which : {STD_ERROR_HANDLE, STD_OUTPUT_HANDLE}) {
    const HANDLE handle = console(which);
    DWORD mode = 0;
    if (!handle || !GetConsoleMode(handle, &mode)) continue;
    // The call stands before "&& enabled" so that the second console is still asked after the
    // first refused.
    enabled = SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) && enabled;
  }
  return enabled;
}

#else

StandardStreams inspect_standard_streams() {
  const bool error = ::isatty(STDERR_FILENO) != 0;
  struct stat out {}, err {};
  // st_rdev identifies the terminal device itself, so two different terminals do not count as one
  // screen.
  const bool same = error && ::isatty(STDOUT_FILENO) != 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
                    ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
  return {error, same};
}

int terminal_columns() {
  struct winsize size {};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool TerminalScreen::enable_vt_sequences() { return true; }

#endif

TerminalScreen::TerminalScreen(std::FILE* terminal, bool vt) : _terminal(terminal), _vt(vt) {}

void TerminalScreen::show(const std::string& line) {
  std::lock_guard lock(_mutex);
  // Clearing comes first because, without VT sequences, it covers the old line by the length still
  // in _live.
  clear_locked();
  _live = line;
  draw_locked();
  std::fflush(_terminal);
}

void TerminalScreen::write_above(std::FILE* stream, std::string_view lines) {
  std::lock_guard lock(_mutex);
  clear_locked();
  // The erasure must reach the terminal before the lines do, since `stream` may have a buffer of
  // its own.
  std::fflush(_terminal);
  std::fwrite(lines.data(), 1, lines.size(), stream);
  std::fflush(stream);
  draw_locked();
  std::fflush(_terminal);
}

void TerminalScreen::close_with(const std::string& line) {
  std::lock_guard lock(_mutex);
  clear_locked();
  std::fprintf(_terminal, "%s\n", line.c_str());
  std::fflush(_terminal);
  _live.clear();
}

// The caller holds _mutex; a std::mutex cannot be locked again by the same thread.
void TerminalScreen::clear_locked() {
  if (!_drawn) return;
  if (_vt) {
    std::fputs("\r\x1b[K", _terminal);
  } else {
    // What was drawn fitted the line, so as many spaces cover it.
    std::fprintf(_terminal, "\r%s\r", std::string(_live.size(), ' ').c_str());
  }
  _drawn = false;
}

void TerminalScreen::draw_locked() {
  if (_live.empty()) return;
  std::fprintf(_terminal, "\r%s", _live.c_str());
  _drawn = true;
}

ScreenLineBuffer::~ScreenLineBuffer() {
  if (!_pending.empty()) _screen.write_above(_stream, _pending + '\n');
}

ScreenLineBuffer::int_type ScreenLineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  _pending += traits_type::to_char_type(c);
  if (c == '\n') pass_whole_lines();
  return c;
}

std::streamsize ScreenLineBuffer::xsputn(const char* text, std::streamsize count) {
  _pending.append(text, static_cast<std::size_t>(count));
  pass_whole_lines();
  return count;
}

void ScreenLineBuffer::pass_whole_lines() {
  const std::size_t end = _pending.rfind('\n');
  if (end == std::string::npos) return;
  // For "ab\ncd\nef" the first two lines go out in one call and "ef" stays. The view points into
  // _pending, so erasing waits until they are written.
  _screen.write_above(_stream, std::string_view(_pending).substr(0, end + 1));
  _pending.erase(0, end + 1);
}

ScreenRedirection::ScreenRedirection(TerminalScreen& screen, bool with_output)
    : _error(screen, stderr), _output(screen, stdout), _error_before(std::cerr.rdbuf(&_error)) {
  if (with_output) _output_before = std::cout.rdbuf(&_output);
}

ScreenRedirection::~ScreenRedirection() {
  // The streams get their buffers back before the members are destroyed, whose destructors still
  // write pending text to the screen; the screen must therefore outlive this object.
  std::cerr.rdbuf(_error_before);
  if (_output_before) std::cout.rdbuf(_output_before);
}
