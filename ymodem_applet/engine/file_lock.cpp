/*
 * Takes an exclusive lock in the constructor by repeating a non-blocking attempt until a deadline,
 * and releases it in the destructor only if it was had. Both platforms' attempts report contention
 * through errno, which decides whether to go on.
 */
#include "ymodem_applet/engine/file_lock.h"

#include <cerrno>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

namespace {

constexpr std::chrono::milliseconds LOCK_RETRY{1};

// On Windows a locked byte range also stops others' writes there, so the
// range lies far beyond any end the file will reach.
#ifdef _WIN32
OVERLAPPED lock_range() {
  OVERLAPPED range{};
  range.OffsetHigh = 0x40000000;
  return range;
}
bool try_lock(int fd) {
  OVERLAPPED range = lock_range();
  if (LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 1, 0, &range)) {
    return true;
  }
  // Only a lock violation is worth another attempt; EIO ends the constructor's loop at once.
  errno = GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EIO;
  return false;
}
void unlock(int fd) {
  OVERLAPPED range = lock_range();
  UnlockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), 0, 1, 0, &range);
}
#else
bool try_lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }
void unlock(int fd) { ::flock(fd, LOCK_UN); }
#endif

}  // namespace

FileLock::FileLock(int fd) : _fd(fd) {
  const auto deadline = std::chrono::steady_clock::now() + LOCK_WAIT;
  // At least one attempt is made, and errno is read straight after it.
  while (!(_held = try_lock(_fd)) && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(LOCK_RETRY);
  }
}

FileLock::~FileLock() {
  if (_held) unlock(_fd);
}
