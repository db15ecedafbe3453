// Named loggers that write one record per line to standard error as
// LEVEL:logger:message (INFO:Model:Starting update), and to a log file when
// one is added, with the message's control characters escaped; and the
// bare debug trace lines that go to standard output.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ymodem_applet/engine/log_file.h"

enum class LogLevel : int { DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40 };

// Receives every record at or above the threshold, already formatted.
using LogSink = std::function<void(const std::string& line)>;

// Sets the threshold for all loggers; records go to standard error unless
// a sink replaces it (tests read the records this way), and to no file
// until log_to_file adds one.
void configure_logging(LogLevel threshold, LogSink sink = {});

// Also writes every record to the rotating file at `path` (in place of an
// earlier file), usually default_log_file_path(). A file that cannot be
// opened or written is no error: one line on standard error says so and
// the records go on without the file.
void log_to_file(const std::filesystem::path& path);

// The file the records go to, or nothing when there is none, so that a
// failure can tell the user where its details are.
std::optional<std::filesystem::path> log_file_path();

class Logger {
 public:
  explicit Logger(std::string name) : _name(std::move(name)) {}
  void info(std::string_view message) const { log(LogLevel::INFO, message); }
  void warning(std::string_view message) const { log(LogLevel::WARNING, message); }
  void error(std::string_view message) const { log(LogLevel::ERROR, message); }
  void log(LogLevel level, std::string_view message) const;

 private:
  std::string _name;
};

// The first record of a run, so that a reader of the shared log file knows
// which program and version wrote the records after it:
// INFO:View:ymodemrunner 1.0.0 started.
void log_program_start(const Logger& logger, std::string_view program);

// One line on standard output, written whole even when threads print at once.
void print_line(std::string_view line);

// A debug trace line: printed as print_line does, unless traces are hidden.
void debug_trace(std::string_view line);
// Traces are shown unless the command-line tool is asked to be quiet.
void show_debug_traces(bool shown);
