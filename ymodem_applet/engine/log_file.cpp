#include "ymodem_applet/engine/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/file_kind.h"
#include "ymodem_applet/engine/file_lock.h"
#include "ymodem_applet/engine/whole_append.h"

namespace fs = std::filesystem;

namespace {

// A fixed folder name rather than the application's name: the wizard and
// the command-line tool are named after their programs but share one log.
constexpr const char* LOG_FOLDER = "orvanta-updater";
constexpr const char* LOG_FILE_NAME = "updater.log";

constexpr std::size_t COPY_CHUNK_BYTES = 64 * 1024;

// Local time with its offset from UTC, so that the records line up with what
// the user remembers doing and with logs taken in other time zones.
std::string timestamp() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::system_error system_failure() { return std::system_error(errno, std::generic_category()); }

fs::path sibling(const fs::path& path, const char* suffix) {
  fs::path file = path;
  file += suffix;
  return file;
}


#ifdef _WIN32
// Windows has no O_NOFOLLOW, so the name is looked at first; making a
// symbolic link there takes rights that a user's programs seldom have.
// Other programs may read and write the file while it is open here.
int open_file(const fs::path& path, int flags) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(path, error))) {
    errno = ELOOP;
    return -1;
  }
  int fd = -1;
  errno = _wsopen_s(&fd, path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  return fd;
}
std::int64_t open_file_size(int fd) {
  struct _stat64 status {};
  return _fstat64(fd, &status) == 0 ? status.st_size : -1;
}
bool empty_file(int fd) { return (errno = _chsize_s(fd, 0)) == 0; }
#else
// Non-blocking, so that a pipe put there after the look at its kind never
// holds up the open; the flag changes nothing for a regular file.
int open_file(const fs::path& path, int flags) {
  return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
}
std::int64_t open_file_size(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}
bool empty_file(int fd) { return ::ftruncate(fd, 0) == 0; }
#endif

// Only a regular file is a log: a write to a pipe that nobody reads, or to
// a device, could block a transfer for good while it holds the log's lock.
NotARegularFile not_a_regular_file(const fs::path& path, fs::file_type type) {
  return NotARegularFile(ymodem::utf8_text(path.filename()) + ": " + not_a_file_cause(type));
}

// A look before the open keeps a device closed (opening a serial port
// raises its modem lines); a symbolic link is left to the open to refuse.
void refuse_other_than_a_file(const fs::path& path) {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(path, error).type();
  if (error || type == fs::file_type::not_found || type == fs::file_type::regular || type == fs::file_type::symlink) {
    return;
  }
  throw not_a_regular_file(path, type);
}

// What was opened is what the descriptor says, whatever took the name's
// place after the look.
void refuse_open_other_than_a_file(int fd, const fs::path& path) {
#ifdef _WIN32
  struct _stat64 status {};
  if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFREG) return;
  const fs::file_type type = (status.st_mode & _S_IFMT) == _S_IFDIR ? fs::file_type::directory : fs::file_type::character;
#else
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode)) return;
  const fs::file_type type = S_ISDIR(status.st_mode)    ? fs::file_type::directory
                             : S_ISFIFO(status.st_mode) ? fs::file_type::fifo
                             : S_ISSOCK(status.st_mode) ? fs::file_type::socket
                                                        : fs::file_type::character;
#endif
  ::close(fd);
  throw not_a_regular_file(path, type);
}

// Opens one of the two files, refusing anything but a regular file.
int open_log(const fs::path& path, int flags) {
  refuse_other_than_a_file(path);
  const int fd = open_file(path, flags);
  if (fd >= 0) refuse_open_other_than_a_file(fd, path);
  return fd;
}

// Names the link: the older file's link is found when the newer one opens.
std::system_error symbolic_link(const fs::path& path) {
  return std::system_error(ELOOP, std::generic_category(),
                           ymodem::utf8_text(path.filename()) + " is a symbolic link, which is not followed");
}

void refuse_symbolic_link(const fs::path& path) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(path, error))) throw symbolic_link(path);
}

// The reason a file did not open, as `errno` tells it.
std::system_error open_failure(const fs::path& path) {
  return errno == ELOOP ? symbolic_link(path) : system_failure();
}

// Closes a descriptor when its scope ends.
struct ClosingDescriptor {
  int fd;
  ~ClosingDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies the whole of `from`, which is read from its start, to `to`.
void copy_contents(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) < 0) throw system_failure();
  std::string chunk(COPY_CHUNK_BYTES, '\0');
  for (;;) {
    const auto got = ::read(from, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw system_failure();
    if (got == 0) return;
    append_whole(to, std::string_view(chunk.data(), static_cast<std::size_t>(got)), false);
  }
}

}  // namespace

std::filesystem::path default_log_file_path() {
  const QString data_folder =
      QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  return std::filesystem::path(data_folder.toStdU16String()) / LOG_FOLDER / LOG_FILE_NAME;
}

std::string escape_control_characters(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      escaped.push_back(c);
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      escaped += code;
    }
  }
  return escaped;
}

RotatingLogFile::RotatingLogFile(fs::path path, std::uintmax_t bound_bytes)
    : _path(std::move(path)), _bound_bytes(bound_bytes) {
  std::error_code error;
  if (_path.has_parent_path()) fs::create_directories(_path.parent_path(), error);
  if (error) throw std::system_error(error);
  // Told now rather than at the first rotation, perhaps days later.
  refuse_symbolic_link(sibling(_path, ".1"));
  refuse_other_than_a_file(sibling(_path, ".1"));
  // Read as well as written: a rotation copies the file from this descriptor.
  _fd = open_log(_path, O_RDWR | O_CREAT | O_APPEND);
  if (_fd < 0) throw open_failure(_path);
}

RotatingLogFile::~RotatingLogFile() { ::close(_fd); }

void RotatingLogFile::append(std::string_view line) {
  const std::string text = escape_control_characters(line);
  const FileLock lock(_fd);  // both programs take it for one record
  // Stamped under the lock, so that the lines stand in the order of their
  // times whichever program wrote them.
  std::string record = timestamp();
  record.append(" ").append(text);
  if (record.size() >= _bound_bytes) record.resize(_bound_bytes - 1);
  record += '\n';
  append_locked(record, lock.held());
}

// The size is the file's own, so the other program's records count too.
void RotatingLogFile::append_locked(const std::string& record, bool exclusive) {
  const std::int64_t size = open_file_size(_fd);
  if (size < 0) throw system_failure();
  const auto size_bytes = static_cast<std::uintmax_t>(size);
  if (size_bytes > 0 && size_bytes + record.size() > _bound_bytes) rotate();
  append_whole(_fd, record, exclusive);
}

// Copied and emptied rather than renamed: the other program keeps the file
// open, and on Windows an open file cannot be renamed. Both open it for
// appending, so each one's next record goes to the emptied file's end.
void RotatingLogFile::rotate() {
  const fs::path previous_path = sibling(_path, ".1");
  const ClosingDescriptor previous{open_log(previous_path, O_WRONLY | O_CREAT | O_TRUNC)};
  if (previous.fd < 0) throw open_failure(previous_path);
  copy_contents(_fd, previous.fd);
  if (!empty_file(_fd)) throw system_failure();
}
