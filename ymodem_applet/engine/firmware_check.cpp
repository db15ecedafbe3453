#include "ymodem_applet/engine/firmware_check.h"

#include <exception>
#include <utility>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/worker_thread.h"

FirmwareCheck::FirmwareCheck(std::function<void()> ready, Check check)
    : _ready(std::move(ready)), _check(std::move(check)) {}

FirmwareCheck::~FirmwareCheck() {
  {
    std::lock_guard lock(_mutex);
    _pending.reset();
  }
  _worker.reset();
}

void FirmwareCheck::start(std::filesystem::path directory) {
  {
    std::lock_guard lock(_mutex);
    _pending = std::move(directory);
    _result.reset();
    // A worker still checking takes the new directory when it is done.
    if (_checking) return;
    _checking = true;
  }
  _worker = std::make_unique<WorkerThread>([this] { check_until_none_pending(); });
}

std::optional<FirmwareSet> FirmwareCheck::take_result() {
  std::lock_guard lock(_mutex);
  return std::exchange(_result, std::nullopt);
}

// Nothing may end the program from a worker: a failure of the check itself
// is a reason like any other.
FirmwareSet FirmwareCheck::checked(const std::filesystem::path& directory) const {
  try {
    return _check(directory);
  } catch (const std::exception& error) {
    return {{},
            TransferFailure{FailureKind::folder_not_checked,
                            std::string("The firmware folder could not be checked: ") + error.what(), error.what(),
                            std::nullopt},
            {}};
  }
}

void FirmwareCheck::check_until_none_pending() {
  for (;;) {
    std::filesystem::path directory;
    {
      std::lock_guard lock(_mutex);
      if (!_pending) {
        _checking = false;
        return;
      }
      directory = std::move(*std::exchange(_pending, std::nullopt));
    }
    FirmwareSet set = checked(directory);
    {
      std::lock_guard lock(_mutex);
      // A newer start() wants its own directory's result, not this one.
      if (_pending) continue;
      if (set.problem) {
        _logger.warning("The firmware set in " + ymodem::utf8_text(directory) + " cannot be sent: " + set.problem->reason);
      }
      _result = std::move(set);
    }
    _ready();
  }
}
