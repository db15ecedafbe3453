// A log file that a user can send along with a problem report: every line
// stamped with its date and time, and its size bounded by keeping only the
// current file and the one before it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

// updater.log in the updater's own folder of the user's application data
// (~/.local/share/orvanta-updater on Linux, %LOCALAPPDATA%\orvanta-updater
// on Windows), the same for the wizard and the command-line tool.
std::filesystem::path default_log_file_path();

class RotatingLogFile {
 public:
  // The most each of the two files holds; a longer line is cut to fit.
  static constexpr std::uintmax_t BOUND_BYTES = 1024 * 1024;

  // Creates the file's folder when missing and appends to an existing file.
  // Throws std::system_error when the file cannot be opened.
  explicit RotatingLogFile(std::filesystem::path path);

  // Writes the line after the current date and time. A line that would take
  // the file past its bound first moves the file to `path`.1, replacing the
  // older one, and starts a new file. Throws std::system_error when the file
  // cannot be written.
  void append(std::string_view line);

  const std::filesystem::path& path() const { return _path; }

 private:
  void open(std::ios::openmode mode);
  void rotate();

  std::filesystem::path _path;
  std::ofstream _stream;
  std::uintmax_t _size_bytes = 0;
};
