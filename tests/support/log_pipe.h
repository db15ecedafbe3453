// A named pipe where a program's log file belongs, as a person or a script
// may leave one: one that nobody reads, or one whose reader holds it full.
// And a data folder of the test's own, so that the programs it starts look
// for their log file there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

class LogPipe {
 public:
  enum class Kind { unread, full };
  // Creates the pipe at `path`, and its folder; a full pipe is filled to
  // the last byte, and its read end held open and never read.
  LogPipe(const std::filesystem::path& path, Kind kind);
  ~LogPipe();
  LogPipe(const LogPipe&) = delete;
  LogPipe& operator=(const LogPipe&) = delete;

 private:
  int _read_end = -1;
};

// Points XDG_DATA_HOME at `folder` while it lives, and back afterwards.
class ScopedDataHome {
 public:
  explicit ScopedDataHome(const std::filesystem::path& folder);
  ~ScopedDataHome();
  ScopedDataHome(const ScopedDataHome&) = delete;
  ScopedDataHome& operator=(const ScopedDataHome&) = delete;

  // Where the updater's programs write their log below the folder.
  std::filesystem::path log_file() const { return _folder / "orvanta-updater" / "updater.log"; }

 private:
  std::filesystem::path _folder;
  std::optional<std::string> _previous;
};

}  // namespace test_support
