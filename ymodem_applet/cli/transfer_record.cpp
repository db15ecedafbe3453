/*
 * Formats the outcome of one update as a JSON line and appends lines to a record file. RecordFile
 * checks the path, opens it and owns the descriptor until its destructor closes it. append() adds
 * the line break, takes a FileLock on that descriptor and writes through append_whole().
 * json_line() touches no file, so its caller passes the text on to append(). Failures to open or
 * write leave as std::runtime_error, worded by cannot_write().
 */
#include "ymodem_applet/cli/transfer_record.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/file_lock.h"
#include "ymodem_applet/engine/serial_access.h"
#include "ymodem_applet/engine/whole_append.h"

namespace fs = std::filesystem;

namespace {

QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Must be called before anything else can change errno.
std::string system_reason() { return std::strerror(errno); }

#ifdef _WIN32
int open_for_appending(const fs::path& path) {
  int fd = -1;
  // The returned code goes into errno so that system_reason() works as on other systems.
  // _SH_DENYNO lets other processes open the file too, and _O_BINARY keeps "\n" a single byte.
  errno = _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                    _S_IREAD | _S_IWRITE);
  return fd;
}
bool is_regular(int fd) {
  struct _stat64 status {};
  return _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFREG) != 0;
}
#else
// Opened without waiting, so that a pipe put at the path after the look
// at it is refused rather than blocking the open until a reader comes.
int open_for_appending(const fs::path& path) {
  // O_APPEND puts each write at the file's current end, also after another process has written.
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, which the constructor puts into words.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
}
bool is_regular(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}
#endif

std::string cannot_write(const fs::path& path, const std::string& why) {
  return "The record file " + ymodem::utf8_text(path) + " cannot be written: " + why;
}

}  // namespace

std::string record_time() {
  const QDateTime now = QDateTime::currentDateTime();
  // Qt writes a plain local time without its offset; converting to a fixed offset first makes the
  // text end in one, such as +02:00.
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::string failure_kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::port_not_opened: return "port_not_opened";
    case FailureKind::no_files: return "no_files";
    case FailureKind::file_unreadable: return "file_unreadable";
    case FailureKind::file_name_too_long: return "file_name_too_long";
    case FailureKind::file_changed: return "file_changed";
    case FailureKind::firmware_set_refused: return "firmware_set_refused";
    case FailureKind::folder_not_checked: return "folder_not_checked";
    case FailureKind::no_start_request: return "no_start_request";
    case FailureKind::other_mode: return "other_mode";
    case FailureKind::stopped_answering: return "stopped_answering";
    case FailureKind::receiver_cancelled: return "receiver_cancelled";
    case FailureKind::end_refused: return "end_refused";
    case FailureKind::connection_lost: return "connection_lost";
    case FailureKind::interrupted: return "interrupted";
    case FailureKind::ended_incomplete: return "ended_incomplete";
    case FailureKind::unexpected_error: return "unexpected_error";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new kind lacks its word.
  return "unexpected_error";
}

std::string json_line(const TransferRecord& record) {
  QJsonObject line{{"time", text(record.time)}, {"port", text(record.remote.port)}};
  if (!record.remote.serial.empty()) line["serial"] = text(record.remote.serial);
  if (record.remote.usb) {
    // usb_id_text() gives four hex digits, a colon and four more: "12ab:00cd" splits into "12ab"
    // and, from position 5, "00cd".
    line["vendor"] = text(usb_id_text(*record.remote.usb).substr(0, 4));
    line["product"] = text(usb_id_text(*record.remote.usb).substr(5));
  }
  if (!record.remote.description.empty()) line["description"] = text(record.remote.description);
  QJsonArray firmware;
  for (const FirmwareFileFacts& file : record.firmware) {
    firmware.append(QJsonObject{{"name", text(file.name)},
                                {"size", static_cast<qint64>(file.size)},
                                {"sha256", text(file.sha256)}});
  }
  line["firmware"] = firmware;
  line["outcome"] = record.failure ? "failed" : "updated";
  if (record.failure) {
    line["reason"] = text(reason_with_port_words(*record.failure));
    line["kind"] = text(failure_kind_name(record.failure->kind));
  }
  // Rounds to tenths, for durations that are not negative: 12.36 becomes 124.1, is cut to 124 and
  // written as 12.4.
  line["duration_s"] = static_cast<double>(static_cast<long long>(record.seconds * 10 + 0.5)) / 10;
  // Compact output has no line breaks, and one inside a string is escaped, so the record stays on
  // one line.
  return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString();
}

RecordFile::RecordFile(fs::path path) : _path(std::move(path)) {
  std::error_code error;
  // Looks at the path itself, not at a link's target. A missing file passes both checks and is
  // created by the open.
  const fs::file_status status = fs::symlink_status(_path, error);
  if (fs::is_symlink(status)) throw std::runtime_error(cannot_write(_path, "it is a symbolic link"));
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    throw std::runtime_error(cannot_write(_path, "it is not a regular file"));
  }
  _fd = open_for_appending(_path);
  if (_fd < 0) throw std::runtime_error(cannot_write(_path, errno == ELOOP ? "it is a symbolic link" : system_reason()));
  // Asks the open descriptor, since the path may have been replaced after the look at it. It is
  // closed by hand because the destructor does not run when the constructor throws.
  if (!is_regular(_fd)) {
    ::close(_fd);
    throw std::runtime_error(cannot_write(_path, "it is not a regular file"));
  }
}

RecordFile::~RecordFile() { ::close(_fd); }

void RecordFile::append(const std::string& line) {
  const std::string whole = line + "\n";
  const FileLock lock(_fd);
  try {
    // The write goes ahead even when the lock was not obtained; append_whole() is told which case
    // it is.
    append_whole(_fd, whole, lock.held());
  } catch (const std::system_error& error) {
    throw std::runtime_error(cannot_write(_path, error.code().message()));
  }
}
