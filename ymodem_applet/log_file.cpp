#include "ymodem_applet/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <string>
#include <system_error>

namespace {

// A fixed folder name rather than the application's name: the wizard and
// the command-line tool are named after their programs but share one log.
constexpr const char* LOG_FOLDER = "orvanta-updater";
constexpr const char* LOG_FILE_NAME = "updater.log";

// Local time with its offset from UTC, so that the records line up with what
// the user remembers doing and with logs taken in other time zones.
std::string timestamp() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

// File streams give no reason of their own; the failing system call leaves
// it in errno, which the caller cleared before the operation.
std::system_error stream_error() {
  const int reason = errno;
  return std::system_error(reason != 0 ? std::error_code(reason, std::generic_category())
                                       : std::make_error_code(std::io_errc::stream));
}

std::filesystem::path previous_file_path(const std::filesystem::path& path) {
  std::filesystem::path previous = path;
  previous += ".1";
  return previous;
}

}  // namespace

std::filesystem::path default_log_file_path() {
  const QString data_folder =
      QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  return std::filesystem::path(data_folder.toStdU16String()) / LOG_FOLDER / LOG_FILE_NAME;
}

RotatingLogFile::RotatingLogFile(std::filesystem::path path) : _path(std::move(path)) {
  std::error_code error;
  if (_path.has_parent_path()) std::filesystem::create_directories(_path.parent_path(), error);
  if (error) throw std::system_error(error);
  open(std::ios::app);
  errno = 0;
  const std::streamoff size_bytes = _stream.seekp(0, std::ios::end).tellp();
  if (size_bytes < 0) throw stream_error();
  _size_bytes = static_cast<std::uintmax_t>(size_bytes);
}

void RotatingLogFile::append(std::string_view line) {
  std::string stamped = timestamp();
  stamped.append(" ").append(line);
  if (stamped.size() >= BOUND_BYTES) stamped.resize(BOUND_BYTES - 1);
  stamped += '\n';
  if (_size_bytes > 0 && _size_bytes + stamped.size() > BOUND_BYTES) rotate();
  errno = 0;
  if (!_stream.write(stamped.data(), static_cast<std::streamsize>(stamped.size())).flush()) throw stream_error();
  _size_bytes += stamped.size();
}

void RotatingLogFile::open(std::ios::openmode mode) {
  errno = 0;
  _stream.open(_path, std::ios::out | std::ios::binary | mode);
  if (!_stream) throw stream_error();
}

void RotatingLogFile::rotate() {
  _stream.close();
  std::error_code error;
  std::filesystem::rename(_path, previous_file_path(_path), error);
  // The rename fails while another program holds the file open on Windows;
  // starting the file anew then keeps the bound at the cost of older records.
  open(error ? std::ios::trunc : std::ios::app);
  _size_bytes = 0;
}
