// A log file that a user can send along with a problem report: every line
// stamped with its date and time, and its size bounded by keeping only the
// current file and the one before it. The wizard and the command-line tool
// write the same file, at once when both run: each record is written under
// the system's lock on the file, after a look at the file's real size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// updater.log in the updater's own folder of the user's application data
// (~/.local/share/orvanta-updater on Linux, %LOCALAPPDATA%\orvanta-updater
// on Windows), the same for the wizard and the command-line tool.
std::filesystem::path default_log_file_path();

// `text` on one line: every control character is written as an escape
// ("\n", "\r", "\t", or "\x1b" and the like), so that text taken from
// outside, such as a file name, cannot start a record of its own.
std::string escape_control_characters(std::string_view text);

// Thrown when a pipe, a device, a folder or a socket lies where the log
// file or the older one should be: nothing but a regular file is written.
struct NotARegularFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class RotatingLogFile {
 public:
  // The most each of the two files holds; a longer line is cut to fit.
  static constexpr std::uintmax_t BOUND_BYTES = 1024 * 1024;

  // Creates the file's folder when missing and appends to an existing file.
  // Throws std::system_error when the file cannot be opened, or when the
  // file or the older one (`path`.1) is a symbolic link: neither is ever
  // followed; NotARegularFile when the file is anything but a regular file.
  // Never waits on a pipe. `bound_bytes` replaces BOUND_BYTES in tests.
  explicit RotatingLogFile(std::filesystem::path path, std::uintmax_t bound_bytes = BOUND_BYTES);
  ~RotatingLogFile();
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  // Writes the line, its control characters escaped, after the current
  // date and time. A line that would take the file past its bound first
  // copies the file to `path`.1, replacing the older one, and empties it;
  // the other program's next line then lands at the start of the emptied
  // file, so nothing has to be reopened. Throws std::system_error when the
  // file cannot be written, NotARegularFile when the older one is not a
  // regular file.
  void append(std::string_view line);

  const std::filesystem::path& path() const { return _path; }

 private:
  // `exclusive`: the shared lock is held, so a short write can be undone.
  void append_locked(const std::string& record, bool exclusive);
  void rotate();

  std::filesystem::path _path;
  std::uintmax_t _bound_bytes;
  int _fd = -1;
};
