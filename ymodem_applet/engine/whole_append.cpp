/*
 * Writes a record to an open descriptor in as many writes as it takes, and throws when one fails.
 * The helpers have one version per platform under the same names, so that append_whole itself
 * needs no platform branches.
 */
#include "ymodem_applet/engine/whole_append.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::int64_t file_size(int fd) {
  struct _stat64 status {};
  return _fstat64(fd, &status) == 0 ? status.st_size : -1;
}
void cut_back(int fd, std::int64_t size) { _chsize_s(fd, size); }
int write_some(int fd, const char* data, std::size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
#else
std::int64_t file_size(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}
void cut_back(int fd, std::int64_t size) { (void)::ftruncate(fd, static_cast<off_t>(size)); }
ssize_t write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
#endif

}  // namespace

void append_whole(int fd, std::string_view record, bool exclusive) {
  // -1 means that nothing can be cut back: the lock is not held, or the size could not be read.
  const std::int64_t before = exclusive ? file_size(fd) : -1;
  const char* data = record.data();
  std::size_t left = record.size();
  while (left > 0) {
    const auto written = write_some(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes nothing and tells no error is a full file system.
      const int reason = written < 0 ? errno : ENOSPC;
      // Cuts only if part of the record went in: with 60 of 100 bytes written, left is 40 and the
      // 60 go. The reason is saved first because cutting may overwrite errno.
      if (before >= 0 && left != record.size()) cut_back(fd, before);
      throw std::system_error(reason, std::generic_category());
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}
