// The lock that programs sharing a file take for one write to it: the
// system's own lock on the file, which it drops when its holder ends,
// however it ends. A write holds it for the time of one write, so it is
// tried again every millisecond; a lock not had within LOCK_WAIT (its
// holder hung, or the file system takes no locks) does not stop the write,
// which then goes unguarded rather than being lost.
#pragma once

#include <chrono>

class FileLock {
 public:
  static constexpr std::chrono::seconds LOCK_WAIT{2};

  // `fd` is an open descriptor of the file.
  explicit FileLock(int fd);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return _held; }

 private:
  int _fd;
  bool _held = false;
};
