/*
 * Formats records that reach the threshold and hands them to the sink, or to standard error when
 * none is set. One mutex guards both settings and stays held through the output, so records from
 * several threads come out one at a time.
 */
#include "ymodem_applet/logging.h"

#include <iostream>
#include <mutex>

namespace {

struct LogConfig {
  std::mutex mutex;
  LogLevel threshold = LogLevel::WARNING;
  LogSink sink;
};

// Built on first use, so static initialisers elsewhere can already log.
LogConfig& config() {
  static LogConfig instance;
  return instance;
}

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::DEBUG: return "DEBUG";
    case LogLevel::INFO: return "INFO";
    case LogLevel::WARNING: return "WARNING";
    case LogLevel::ERROR: return "ERROR";
  }
  return "LOG";
}

}  // namespace

void configure_logging(LogLevel threshold, LogSink sink) {
  std::lock_guard lock(config().mutex);
  config().threshold = threshold;
  config().sink = std::move(sink);
}

void Logger::log(LogLevel level, std::string_view message) const {
  LogConfig& cfg = config();
  std::lock_guard lock(cfg.mutex);
  if (static_cast<int>(level) < static_cast<int>(cfg.threshold)) return;
  std::string line;
  line.append(level_name(level)).append(":").append(_name).append(":").append(message);
  // A sink must not log or reconfigure, since the mutex is still held.
  if (cfg.sink) {
    cfg.sink(line);
  } else {
    std::cerr << line << '\n' << std::flush;
  }
}

void debug_trace(std::string_view line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << '\n' << std::flush;
}
