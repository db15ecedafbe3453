// Named loggers that write one record per line to standard error as
// LEVEL:logger:message (INFO:Model:Starting update), and the bare debug
// trace lines that go to standard output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

enum class LogLevel : int { DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40 };

// Receives every record at or above the threshold, already formatted.
using LogSink = std::function<void(const std::string& line)>;

// Sets the threshold for all loggers; records go to standard error unless
// a sink replaces it (tests read the records this way).
void configure_logging(LogLevel threshold, LogSink sink = {});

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

// One line on standard output, written whole even when threads trace at once.
void debug_trace(std::string_view line);
