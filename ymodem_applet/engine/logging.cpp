/*
 * Sends each log record that reaches the threshold to the sink, or to standard error when no sink
 * is set, and also to the rotating file while one is open. One configuration behind a mutex holds
 * these choices for the whole program. Setting the threshold and sink drops the file, so the file
 * has to be chosen afterwards. Debug traces go to standard output instead, with a switch and a
 * mutex of their own.
 */
#include "ymodem_applet/engine/logging.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/version.h"

namespace {

struct LogConfig {
  std::mutex mutex;
  LogLevel threshold = LogLevel::WARNING;
  LogSink sink;
  std::optional<RotatingLogFile> file;
};

// Built on first use, so that logging during another file's static initialisation finds it ready.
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

// Written straight to standard error, as both callers hold the mutex that Logger::log would take.
void report_unusable_file(const std::filesystem::path& path, const std::runtime_error& error) {
  std::cerr << "Cannot write the log file " << ymodem::utf8_text(path) << ": " << error.what()
            << "; logging to standard error only\n"
            << std::flush;
}

void append_to_file(LogConfig& cfg, const std::string& line) {
  try {
    cfg.file->append(line);
  } catch (const std::runtime_error& error) {  // the system's error, or a file that is not a regular one
    report_unusable_file(cfg.file->path(), error);
    // Dropped at the first failure, so that the error is told once and later records skip the
    // file.
    cfg.file.reset();
  }
}

}  // namespace

void configure_logging(LogLevel threshold, LogSink sink) {
  std::lock_guard lock(config().mutex);
  config().threshold = threshold;
  config().sink = std::move(sink);
  config().file.reset();
}

void log_to_file(const std::filesystem::path& path) {
  LogConfig& cfg = config();
  std::lock_guard lock(cfg.mutex);
  cfg.file.reset();
  try {
    cfg.file.emplace(path);
  } catch (const std::runtime_error& error) {
    report_unusable_file(path, error);
  }
}

std::optional<std::filesystem::path> log_file_path() {
  LogConfig& cfg = config();
  std::lock_guard lock(cfg.mutex);
  if (!cfg.file) return std::nullopt;
  return cfg.file->path();
}

void Logger::log(LogLevel level, std::string_view message) const {
  LogConfig& cfg = config();
  std::lock_guard lock(cfg.mutex);
  if (static_cast<int>(level) < static_cast<int>(cfg.threshold)) return;
  std::string line;
  // One record, one line, whatever the message holds.
  line.append(level_name(level)).append(":").append(_name).append(":").append(escape_control_characters(message));
  if (cfg.sink) {
    // Called with the mutex held, so a sink must not log or reconfigure logging itself.
    cfg.sink(line);
  } else {
    std::cerr << line << '\n' << std::flush;
  }
  if (cfg.file) append_to_file(cfg, line);
}

void log_program_start(const Logger& logger, std::string_view program) {
  logger.info(std::string(program) + " " + updater_version() + " started");
}

namespace {

std::atomic<bool> traces_shown{true};

}  // namespace

void print_line(std::string_view line) {
  // Apart from the configuration's mutex, so that a sink can print through here during a log call.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << '\n' << std::flush;
}

void show_debug_traces(bool shown) { traces_shown = shown; }

void debug_trace(std::string_view line) {
  if (traces_shown) print_line(line);
}
